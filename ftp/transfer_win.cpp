// Sending and receiving files over the open FTP session, and list files.
#include "transfer.h"

#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "remote_dir.h"
#include "retry_rules.h"
#include "inet_text.h"
#include "session.h"
#include "transfer_rules.h"
#include "../core/decimal.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/handles.h"
#include "../core/pump.h"
#include "../core/status.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../transcript/report.h"

namespace {

const DWORD kNameClockPollMs = 50;

// One block of the local file at a time, in one buffer for every transfer:
// each read, write, send and receive is a costly call under Wine, so blocks
// are large. A send goes out in the engine's slices of the block, which
// follow the line, so that progress and Cancel keep their feel on a slow one.
enum { LOCAL_BLOCK_SIZE = 1024 * 1024 };
char s_block[LOCAL_BLOCK_SIZE];

// Progress formats, loaded on first use of each direction and kept.
char s_sendFormat[81];
char s_receiveFormat[81];
char s_receiveSizedFormat[81];

// Bytes that went over the data connection in the last block loop.
uint64_t s_bytesMoved;

// The files the batch run is to send, and what its job directory holds.
JobLedger s_job;

// The second that named the last time-named send of this run.
int s_namedAny;
time_t s_lastNamedSecond;

// Description of the failing step of the last transfer, taken when it failed:
// the lock removal and later FTP calls replace the server's last reply.
char s_failureText[1000];

// What failed, as the engine said it right then: whether it was a cut.
struct FailureCause {
    DWORD code;
    int reply;
};
FailureCause s_cause;

// One file's transfer across cuts of the connection.
struct FileAttempts {
    // A cut of this attempt is followed by a new connection (FtpRetries > 0):
    // what the cut file left on either side is kept to go on from.
    int mayRetry;
    // This attempt follows a cut.
    int resume;
    // The remote name of the cut file, kept: a time name is chosen once.
    char remoteName[512];
    // The name a send of this file stored under (its temporary one, or its
    // own): only what this run began is gone on from.
    char storeBegun[512];
    // The local temporary file of a cut receive.
    char receiveTemp[MAX_PATH];
    // Bytes the cut file got further by (a receive's bytes written, a
    // send's growth on the server): an attempt that moved some gives the
    // next cut its whole count of attempts again.
    uint64_t moved;
    // Where the send last went on from.
    uint64_t resumedAt;
    // What the server said it held of the stored name at its last look
    // after a cut (heldSeen 0: never asked): said when the run gives up.
    int heldSeen;
    uint64_t held;
    // The byte this attempt's transfer went on from, and the transfer time
    // of the attempts before it: the "Sent"/"Received" line counts the
    // whole file, not its last piece.
    uint64_t goneOnFrom;
    DWORD earlierMs;
    // The size of the local file of a send.
    uint64_t total;
};
FileAttempts s_file;

// A count as digits: the catalogue's formats take no 64-bit numbers.
struct Digits {
    char text[DECIMAL_TEXT_SIZE];
    explicit Digits(uint64_t value) { FormatDecimal(value, text, sizeof text); }
};

// The refresh rule on the shared tick of the last refresh.
inline int RefreshDue()
{
    uint32_t last = g_ftp.lastProgressTick;
    int due = ProgressRefreshDue(GetTickCount(), &last);
    g_ftp.lastProgressTick = last;
    return due;
}

// A progress line formatted from `format` goes to the status window, with the
// position of its bar: `done` of `total` bytes (total 0: not known).
void ShowProgress(uint64_t done, uint64_t total, const char* format, ...)
{
    char line[STATUS_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatTextV(line, sizeof line, format, args);
    va_end(args);
    ShowStatusProgress(line, done, total);
}

// Notes the error a failed transfer step left; `subject` names the local
// file or the remote name the step worked on.
void NoteCause(DWORD code)
{
    s_cause.code = code;
    s_cause.reply = g_ftp.engine.LastCode();
}

// 1 when the last failure was a cut of the line or of the server's connection.
int CutOff()
{
    if (g_run.cancelRequested) return 0;
    DWORD code = s_cause.code;
    if (!code && SessionGone()) code = g_ftp.engine.Error();
    return IsCutWorthRetry(code, s_cause.reply, SessionGone(), 0);
}

// 1 when the failure just noted is a cut that a new connection follows.
int RetryFollows()
{
    return s_file.mayRetry && CutOff();
}

void NoteFailure(const char* subject, DWORD code)
{
    NoteCause(code);
    // A server's refusal is read right now: later calls replace its reply.
    lstrcpynA(s_failureText, DescribeFailure(subject, code), sizeof s_failureText);
}

// The server's own words for a refusal, `subject` first when given.
void NoteRefusal(const char* subject)
{
    NoteCause(FTP_ERR_EXTENDED);
    ComposeErrorText(s_failureText, sizeof s_failureText, subject, g_ftp.engine.LastReply(), 0, 0);
    TrimTrailingControl(s_failureText);
}

// The failure of a transfer step of the engine on `remoteName`.
void NoteTransferFailure(const char* remoteName, const char* refusalSubject)
{
    DWORD code = g_ftp.engine.Error();
    if (code == FTP_ERR_EXTENDED && g_ftp.engine.LastReply()[0]) NoteRefusal(refusalSubject);
    else NoteFailure(remoteName, code);
}

// Judges a transfer whose data all went through by the end the engine saw:
// a receive must have every byte the server announced, and the final reply
// must be a positive one.
void NoteEndFailure(const char* remoteName, int receive, uint64_t moved, int sized, uint64_t expected)
{
    DWORD code = g_ftp.engine.Error();
    NoteCause(code);
    int code2xx = g_ftp.engine.LastCode() / 100 == 2;
    if (receive && sized && moved != expected && code == FTP_ERR_ABORTED && code2xx) {
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_SIZE_MISMATCH, remoteName, Digits(moved).text,
                        Digits(expected).text);
        return;
    }
    int preliminary = code == FTP_ERR_EXTENDED && g_ftp.engine.LastCode() / 100 == 1;
    if (preliminary || code == FTP_ERR_PROTOCOL) {
        char last[200];
        if (preliminary) {
            lstrcpynA(last, g_ftp.engine.LastReply(), sizeof last);
            TrimTrailingControl(last);
        } else {
            DescribeUnreadable(last, sizeof last, FTP_TEXT_PROTOCOL, g_ftp.engine.UnreadReply(), UNREADABLE_SHOWN);
        }
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_NOT_CONFIRMED, remoteName, last);
        return;
    }
    NoteTransferFailure(remoteName, "");
}

// SIZE of `wire` (a name as it goes): 1 and *size when the server gave one.
// A server that does not implement it is asked no more in the session.
int AskSize(const char* wire, uint64_t* size)
{
    const int kNotImplemented = 502, kUnknownCommand = 500;
    if (g_ftp.sizeUnanswered) return 0;
    if (g_ftp.engine.Size(wire, size)) return 1;
    int code = g_ftp.engine.LastCode();
    if (g_ftp.engine.Error() == FTP_ERR_EXTENDED && (code == kNotImplemented || code == kUnknownCommand))
        g_ftp.sizeUnanswered = 1;
    return 0;
}

// Announcement, status text and elapsed time shared by both directions.
void ReportOutcome(HWND window, int result)
{
    if (result) {
        SetStatusText(Loaded(IDS_TRANSFER_OK).c_str());
    } else if (g_run.cancelRequested) {
        ReportError(window, Loaded(IDS_CANCELLED).c_str(), 1);
    } else {
        ReportError(window, Formatted(IDS_TRANSFER_FAILED, s_failureText).c_str(), 1);
    }
}

void OpenTransferStatus(HWND window)
{
    char text[256];
    LoadCatalogueText(IDS_TRANSFER_START, text, sizeof text);
    BeginStatus(window, text);
}

// The server's side of the free-name search: SIZE, and where the server
// does not answer it, a listing of the one name. The error of a look that
// failed for good is kept for the failure's words.
class ServerNames : public NameLooker {
public:
    ServerNames() : sizeAnswers_(1), error_(NO_ERROR) {}

    NameLook Look(const char* name) override
    {
        WireName wire(name);
        if (!wire.Ok()) return NAME_UNKNOWN;
        if (sizeAnswers_) {
            NameLook look = BySize(wire.c_str());
            if (look != NAME_UNKNOWN) return look;
            // Not answered once, not asked again for the next choices.
            sizeAnswers_ = 0;
        }
        return ByListing(wire.c_str());
    }

    DWORD Error() const { return error_; }

private:
    NameLook Lost()
    {
        error_ = g_ftp.engine.Error();
        return NAME_LOOK_FAILED;
    }

    NameLook BySize(const char* name)
    {
        uint64_t size = 0;
        if (g_ftp.sizeUnanswered) return NAME_UNKNOWN;
        if (AskSize(name, &size)) return NAME_TAKEN;
        if (SessionGone()) return Lost();
        const char* reply = g_ftp.engine.LastReply();
        return JudgeSizeLook(reply, strlen(reply));
    }

    NameLook ByListing(const char* name)
    {
        int found = 0;
        if (g_ftp.engine.NameExists(name, &found)) return found ? NAME_TAKEN : NAME_FREE;
        if (SessionGone()) return Lost();
        return NAME_UNKNOWN;
    }

    int sizeAnswers_;
    DWORD error_;
};

// The remote name of a time-named send, `first` its plain time name: the
// first choice the server does not hold. 0 after the failure was noted.
int ChooseFreeTimeName(const char* path, const struct tm& named, const char* first, char* out,
                       size_t outSize)
{
    ServerNames server;
    unsigned tried = 0;
    switch (FindFreeTimeName(path, named.tm_hour, named.tm_min, named.tm_sec, &server, out, outSize, &tried)) {
    case FREE_NAME_FOUND:
        return 1;
    case FREE_NAME_FAILED:
        NoteFailure(path, server.Error());
        return 0;
    case FREE_NAME_NONE:
    default: {
        char last[512];
        if (!NumberedTimeName(path, named.tm_hour, named.tm_min, named.tm_sec, tried, last, sizeof last))
            lstrcpynA(last, first, sizeof last);
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_NO_FREE_NAME, first, last);
        return 0;
    }
    }
}

// Opens the local file of a send for reading, with its size: 0 after the
// failure was noted.
int OpenLocalForSend(const char* path, FileHandle* local, uint64_t* total)
{
    local->reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!local->valid()) {
        NoteFailure(path, GetLastError());
        return 0;
    }
    DWORD sizeHigh = 0;
    DWORD sizeLow = GetFileSize(local->get(), &sizeHigh);
    DWORD sizeError = sizeLow == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    if (sizeError != NO_ERROR) {
        NoteFailure(path, sizeError);
        return 0;
    }
    *total = ((uint64_t)sizeHigh << 32) | sizeLow;
    return 1;
}

// The local file of a send at `offset`: 0 after the failure was noted.
int SeekLocal(HANDLE local, const char* localPath, uint64_t offset)
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    if (SetFilePointerEx(local, at, NULL, FILE_BEGIN)) return 1;
    NoteFailure(localPath, GetLastError());
    return 0;
}

// The server's last reply, without its line end.
std::string LastReplyText()
{
    std::string text = g_ftp.engine.LastReply();
    while (!text.empty() && (unsigned char)text[text.size() - 1] < ' ') text.resize(text.size() - 1);
    return text;
}

// A cut file that goes again from its first byte, and why.
void RestartFile(const char* remoteName, const char* why)
{
    ReportInfo(g_run.mainWindow, Formatted(IDS_RESUME_RESTART, remoteName, why).c_str(), 1);
}

// Where the cut file goes on: `kept` bytes of `total` are on the receiving
// side (keptKnown 0: not known). Says what it chose; 0 for the start.
uint64_t ResumePoint(const char* remoteName, int send, int keptKnown, uint64_t kept, uint64_t total)
{
    uint64_t offset = 0;
    int rest = (g_ftp.engine.Features() & FTP_FEAT_REST_STREAM) != 0;
    switch (ChooseResume(rest, keptKnown, kept, total, &offset)) {
    case RESUME_AT_OFFSET:
        ReportInfo(g_run.mainWindow, Formatted(send ? IDS_RESUME_SEND : IDS_RESUME_RECEIVE, remoteName,
                                               Digits(offset).text, Digits(total).text).c_str(), 1);
        break;
    case RESUME_NO_REST:
        RestartFile(remoteName, Loaded(IDS_RESUME_NO_REST).c_str());
        break;
    case RESUME_LARGER:
        RestartFile(remoteName, Formatted(IDS_RESUME_LARGER, Digits(kept).text, Digits(total).text).c_str());
        break;
    case RESUME_FROM_START:
    default:
        break;
    }
    return offset;
}

// The block loop of a send from a local file already open: 1 when every
// byte went, the server's final reply confirmed it and the size it gives
// for the file (where it answers SIZE) is the file's.
// *begun (when given) is 1 once the server may hold some of the file under
// remoteName: it took the store command, or failed it in some other way than
// by refusing it outright.
// `offset` > 0 goes on with a file cut off there: the local file from that
// byte, REST and STOR; a server that refuses the REST gets the whole file.
int PutOpened(HANDLE local, const char* localPath, uint64_t total, const char* remoteName, int* begun = NULL,
              uint64_t offset = 0)
{
    if (begun) *begun = 0;
    if (!s_sendFormat[0])
        LoadCatalogueText(IDS_SEND_PROGRESS, s_sendFormat, sizeof s_sendFormat);
    s_bytesMoved = 0;
    WireName wire(remoteName);
    if (!wire.Ok()) {
        NoteFailure(remoteName, FTP_ERR_BAD_NAME);
        return 0;
    }
    if (!SeekLocal(local, localPath, offset)) return 0;
    int stored = g_ftp.engine.BeginStore(wire.c_str(), offset, 0);
    if (!stored && offset > 0 && g_ftp.engine.Error() == FTP_ERR_EXTENDED && !SessionGone()) {
        RestartFile(remoteName, Formatted(IDS_RESUME_REFUSED, LastReplyText().c_str()).c_str());
        offset = 0;
        stored = SeekLocal(local, localPath, 0) && g_ftp.engine.BeginStore(wire.c_str(), 0, 0);
    }
    if (!stored) {
        const int kFirstRefusal = 400;
        int mayHold = g_ftp.engine.Error() != FTP_ERR_EXTENDED || g_ftp.engine.LastCode() < kFirstRefusal;
        if (begun) *begun = mayHold;
        if (mayHold) lstrcpynA(s_file.storeBegun, remoteName, sizeof s_file.storeBegun);
        NoteTransferFailure(remoteName, "");
        RepostQuit();
        return 0;
    }
    if (begun) *begun = 1;
    s_file.goneOnFrom = offset;
    lstrcpynA(s_file.storeBegun, remoteName, sizeof s_file.storeBegun);
    uint64_t done = offset;
    // What of the block read last is still to go.
    DWORD held = 0, at = 0;
    int ok = 1;
    while (done < total) {
        if (RefreshDue()) {
            ShowProgress(done, total, s_sendFormat, Digits(done).text, Digits(total).text,
                         (DWORD)ProgressPercent(done, total), '%');
        }
        PumpMessages();
        // A Cancel handled just now sends no further block.
        if (g_run.cancelRequested) {
            g_ftp.engine.AbortTransfer();
            ok = 0;
            break;
        }
        if (at == held) {
            uint64_t left = total - done;
            DWORD want = left < LOCAL_BLOCK_SIZE ? (DWORD)left : (DWORD)LOCAL_BLOCK_SIZE;
            held = at = 0;
            if (!ReadFile(local, s_block, want, &held, NULL) || held == 0) {
                // A file that shrank under the send is no whole file either.
                DWORD code = GetLastError();
                NoteFailure(localPath, code ? code : ERROR_HANDLE_EOF);
                g_ftp.engine.AbortTransfer();
                ok = 0;
                break;
            }
        }
        DWORD piece = held - at;
        size_t slice = g_ftp.engine.SendSlice();
        if (piece > slice) piece = (DWORD)slice;
        if (!g_ftp.engine.Write(s_block + at, piece)) {
            if (!g_run.cancelRequested) NoteTransferFailure(remoteName, "");
            ok = 0;
            break;
        }
        at += piece;
        done += piece;
    }
    s_bytesMoved = g_ftp.engine.Moved();
    if (ok && !g_ftp.engine.EndTransfer()) {
        NoteEndFailure(remoteName, 0, done, 0, 0);
        ok = 0;
    }
    if (ok) {
        uint64_t stored = 0;
        if (AskSize(wire.c_str(), &stored) && stored != total) {
            FormatCatalogue(s_failureText, sizeof s_failureText, IDS_SIZE_STORED, remoteName, Digits(stored).text,
                            Digits(total).text);
            ok = 0;
        } else if (SessionGone()) {
            NoteFailure(remoteName, g_ftp.engine.Error());
            ok = 0;
        }
    }
    ResetStatus();
    RepostQuit();
    return ok;
}

int IsLeadByteHere(unsigned char c)
{
    return IsDBCSLeadByte(c) ? 1 : 0;
}

// The next file of a list goes up right after this one's rename, with no
// other command between: its passive port is asked for with the rename.
int s_passiveAhead;

// The session whose server refused to rename a whole temporary file: its
// later sends store under their final names at once.
DWORD s_renameRefusedSession;
int s_renameRefused;

int RenameRefusedHere()
{
    return s_renameRefused && s_renameRefusedSession == g_ftp.number;
}

// The server's last reply as words for a line, without its line end.
void LastReplyWords(char* out, int size)
{
    lstrcpynA(out, g_ftp.engine.LastReply(), size);
    TrimTrailingControl(out);
}

// A send that did not end whole: its temporary file goes, on the same
// connection; where it cannot, the log names the file left behind. 1 when
// the server holds nothing under that name any more.
int DropTempFile(HWND window, const char* temp)
{
    char why[CATALOGUE_TEXT_MAX / 2];
    WireName wire(temp);
    if (g_ftp.Alive() && wire.Ok()) {
        if (g_ftp.engine.Delete(wire.c_str())) return 1;
        if (!SessionGone()) {
            // Refused: perhaps the server kept nothing of the cut file.
            LastReplyWords(why, sizeof why);
            uint64_t size = 0;
            if (!AskSize(wire.c_str(), &size) && !SessionGone()) {
                const char* reply = g_ftp.engine.LastReply();
                if (JudgeSizeLook(reply, strlen(reply)) == NAME_FREE) return 1;
            }
        } else {
            lstrcpynA(why, DescribeInternetError(g_ftp.engine.Error()), sizeof why);
        }
    } else {
        lstrcpynA(why, Loaded(IDS_CONNECTION_LOST).c_str(), sizeof why);
    }
    ReportInfo(window, Formatted(IDS_TEMP_LEFT, temp, why).c_str(), 1);
    return 0;
}

enum RenameOutcome { RENAME_DONE, RENAME_REFUSED, RENAME_LOST };

// The whole temporary file takes its final name. Where the final name may
// be replaced (a file's own name, as a direct store replaced it) and the
// server will not rename onto a name that exists, the old file goes first.
// *words: the server's refusal.
RenameOutcome RenameToFinal(const char* temp, const char* finalName, int mayReplace, char* words, int wordsSize)
{
    WireName from(temp), to(finalName);
    words[0] = '\0';
    if (!from.Ok() || !to.Ok()) {
        lstrcpynA(words, DescribeFailure(finalName, FTP_ERR_BAD_NAME), wordsSize);
        return RENAME_REFUSED;
    }
    if (g_ftp.engine.Rename(from.c_str(), to.c_str(), s_passiveAhead)) return RENAME_DONE;
    if (SessionGone()) return RENAME_LOST;
    LastReplyWords(words, wordsSize);
    uint64_t size = 0;
    if (mayReplace && AskSize(to.c_str(), &size)) {
        if (g_ftp.engine.Delete(to.c_str()) && g_ftp.engine.Rename(from.c_str(), to.c_str())) return RENAME_DONE;
        if (SessionGone()) return RENAME_LOST;
    }
    return SessionGone() ? RENAME_LOST : RENAME_REFUSED;
}

// After a cut: where the send of the cut file goes on under `name`, by the
// size the server holds of it; 0 (the start) for a file this run did not
// begin to store under that name.
uint64_t GoOnFrom(const char* name, uint64_t total)
{
    if (!s_file.resume || lstrcmpA(s_file.storeBegun, name) != 0) return 0;
    WireName wire(name);
    uint64_t kept = 0;
    int sized = wire.Ok() && AskSize(wire.c_str(), &kept);
    if (!sized && SessionGone()) return 0;
    if (sized) {
        s_file.heldSeen = 1;
        s_file.held = kept;
    }
    uint64_t offset = ResumePoint(name, 1, sized, kept, total);
    // Bytes written into a socket may never have reached the server: what
    // it holds now, beyond what it held at the last resume, is the progress.
    if (offset > s_file.resumedAt) s_file.moved = offset - s_file.resumedAt;
    s_file.resumedAt = offset;
    return offset;
}

// A send under its final name, the whole file only: it goes up under a
// temporary name beside it and is renamed once the server confirmed it (and
// its size, where SIZE is answered). FtpTempNames 0, or a server that
// refused the rename, stores under the final name directly, as it always
// did, with a line that says so.
int SendWhole(HWND window, HANDLE local, const char* localPath, uint64_t total, const char* finalName,
              int mayReplace)
{
    char temp[512];
    if (g_settings.FtpTempNames != 1 || !TempStoreName(finalName, IsLeadByteHere, temp, sizeof temp))
        return PutOpened(local, localPath, total, finalName, NULL, GoOnFrom(finalName, total));
    if (RenameRefusedHere()) {
        ReportInfo(window, Formatted(IDS_STORED_DIRECT, finalName).c_str(), 1);
        return PutOpened(local, localPath, total, finalName, NULL, GoOnFrom(finalName, total));
    }
    int begun = 0;
    if (!PutOpened(local, localPath, total, temp, &begun, GoOnFrom(temp, total))) {
        // Cut off with a new connection to follow: the part stored is gone on from.
        if (begun && !RetryFollows()) DropTempFile(window, temp);
        return 0;
    }
    char words[CATALOGUE_TEXT_MAX / 2];
    switch (RenameToFinal(temp, finalName, mayReplace, words, sizeof words)) {
    case RENAME_DONE:
        return 1;
    case RENAME_LOST:
        NoteFailure(finalName, g_ftp.engine.Error());
        if (!RetryFollows())
            ReportInfo(window, Formatted(IDS_TEMP_LEFT, temp, DescribeInternetError(g_ftp.engine.Error())).c_str(),
                       1);
        return 0;
    case RENAME_REFUSED:
    default:
        break;
    }
    ReportInfo(window, Formatted(IDS_RENAME_REFUSED, temp, finalName, words).c_str(), 1);
    s_renameRefused = 1;
    s_renameRefusedSession = g_ftp.number;
    DropTempFile(window, temp);
    if (!g_ftp.Alive()) {
        NoteFailure(finalName, g_ftp.engine.Error() ? g_ftp.engine.Error() : FTP_ERR_ABORTED);
        return 0;
    }
    ReportInfo(window, Formatted(IDS_STORED_DIRECT, finalName).c_str(), 1);
    if (SetFilePointer(local, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        NoteFailure(localPath, GetLastError());
        return 0;
    }
    return PutOpened(local, localPath, total, finalName);
}

// A file name in the folder of `path` for the data of a receive until it is
// whole: 0 after the failure was noted.
int MakeTempBeside(const char* path, char* temp)
{
    char folder[MAX_PATH];
    PathParts parts;
    if (lstrlenA(path) >= (int)sizeof folder || !SplitLocalPath(path, &parts)) {
        NoteFailure(path, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // The drive and the folder with its separator; the current folder for a bare name.
    FormatText(folder, sizeof folder, "%s%s", parts.drive, parts.dir);
    if (!folder[0]) lstrcpyA(folder, ".");
    if (!GetTempFileNameA(folder, "vrn", 0, temp)) {
        NoteFailure(path, GetLastError());
        return 0;
    }
    return 1;
}

// The block loop of a receive into the open local file: 1 when every byte
// the server announced arrived and its final reply confirmed them.
int ReceiveInto(HANDLE local, const char* localPath, const char* remoteName, int sized, uint64_t expected)
{
    uint64_t received = 0;
    int ok = 1;
    for (;;) {
        size_t got = 0;
        if (!g_ftp.engine.Read(s_block, sizeof s_block, &got)) {
            if (!g_run.cancelRequested) NoteTransferFailure(remoteName, "");
            ok = 0;
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(local, s_block, (DWORD)got, &put, NULL) || put != got) {
            NoteFailure(localPath, GetLastError());
            g_ftp.engine.AbortTransfer();
            ok = 0;
            break;
        }
        received += got;
        if (RefreshDue()) {
            if (sized)
                ShowProgress(received, expected, s_receiveSizedFormat, Digits(received).text,
                             Digits(expected).text, (DWORD)ProgressPercent(received, expected), '%');
            else
                ShowProgress(received, 0, s_receiveFormat, Digits(received).text);
        }
        PumpMessages();
        if (g_run.cancelRequested) {
            g_ftp.engine.AbortTransfer();
            ok = 0;
            break;
        }
    }
    s_bytesMoved = received;
    s_file.moved += received;
    if (ok && !g_ftp.engine.EndTransfer()) {
        NoteEndFailure(remoteName, 1, received, sized, expected);
        ok = 0;
    }
    return ok;
}

} // namespace

int PutWithProgress(const char* localPath, const char* remoteName)
{
    s_failureText[0] = '\0';
    // The local file is opened first, so that a missing one leaves the server
    // untouched (no empty remote file under its name).
    FileHandle local;
    uint64_t total = 0;
    if (!OpenLocalForSend(localPath, &local, &total)) return 0;
    return PutOpened(local.get(), localPath, total, remoteName);
}

int GetWithProgress(const char* localPath, const char* remoteName)
{
    if (!s_receiveFormat[0])
        LoadCatalogueText(IDS_RECV_PROGRESS, s_receiveFormat, sizeof s_receiveFormat);
    if (!s_receiveSizedFormat[0])
        LoadCatalogueText(IDS_RECV_PROGRESS_OF, s_receiveSizedFormat, sizeof s_receiveSizedFormat);
    s_failureText[0] = '\0';
    s_bytesMoved = 0;

    WireName wire(remoteName);
    if (!wire.Ok()) {
        NoteFailure(remoteName, FTP_ERR_BAD_NAME);
        return 0;
    }
    uint64_t expected = 0;
    int sized = AskSize(wire.c_str(), &expected);
    if (!sized && SessionGone()) {
        NoteFailure(remoteName, g_ftp.engine.Error());
        return 0;
    }
    // After a cut, what this receive's own temporary file holds is gone on from.
    char temp[MAX_PATH] = "";
    FileHandle local;
    uint64_t offset = 0;
    if (s_file.resume && s_file.receiveTemp[0]) {
        lstrcpynA(temp, s_file.receiveTemp, sizeof temp);
        local.reset(CreateFileA(temp, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
        LARGE_INTEGER size;
        if (local.valid() && GetFileSizeEx(local.get(), &size))
            offset = ResumePoint(remoteName, 0, sized, (uint64_t)size.QuadPart, expected);
    }
    // The remote file is opened first: a missing one leaves the local file as it was.
    int begun = g_ftp.engine.BeginRetrieve(wire.c_str(), offset, 0, sized ? expected - offset : FTP_SIZE_UNKNOWN);
    if (!begun && offset > 0 && g_ftp.engine.Error() == FTP_ERR_EXTENDED && !SessionGone()) {
        RestartFile(remoteName, Formatted(IDS_RESUME_REFUSED, LastReplyText().c_str()).c_str());
        offset = 0;
        begun = g_ftp.engine.BeginRetrieve(wire.c_str(), 0, 0, sized ? expected : FTP_SIZE_UNKNOWN);
    }
    if (!begun) {
        NoteTransferFailure(remoteName, remoteName);
        local.reset();
        if (temp[0] && !RetryFollows()) {
            DeleteFileA(temp);
            s_file.receiveTemp[0] = '\0';
        }
        RepostQuit();
        return 0;
    }
    if (!sized) sized = g_ftp.engine.Announced(&expected);
    // The data goes to a file of its own beside the target, which it replaces
    // only when whole: a failed or cancelled receive leaves the earlier file.
    if (!local.valid()) {
        if (!MakeTempBeside(localPath, temp)) {
            g_ftp.engine.AbortTransfer();
            return 0;
        }
        local.reset(CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    }
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    // From the byte it goes on at; whatever an earlier try left beyond it goes.
    if (!local.valid() || !SetFilePointerEx(local.get(), at, NULL, FILE_BEGIN) || !SetEndOfFile(local.get())) {
        NoteFailure(localPath, GetLastError());
        g_ftp.engine.AbortTransfer();
        local.reset();
        DeleteFileA(temp);
        s_file.receiveTemp[0] = '\0';
        return 0;
    }
    lstrcpynA(s_file.receiveTemp, temp, sizeof s_file.receiveTemp);
    s_file.goneOnFrom = offset;
    int ok = ReceiveInto(local.get(), localPath, remoteName, sized, expected - offset);
    local.reset();
    if (ok && !MoveFileExA(temp, localPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        NoteFailure(localPath, GetLastError());
        ok = 0;
    }
    if (ok || !RetryFollows()) {
        if (!ok) DeleteFileA(temp);
        s_file.receiveTemp[0] = '\0';
    }
    ResetStatus();
    RepostQuit();
    return ok;
}

namespace {

// Waits, if need be, for a second that has named no file yet in this run, and
// returns its local time: two sends in one second would otherwise get the
// same time name, the second overwriting the first.
struct tm UnusedNamingSecond()
{
    time_t now = time(NULL);
    while (s_namedAny && now == s_lastNamedSecond) {
        Sleep(kNameClockPollMs);
        PumpMessages();
        now = time(NULL);
    }
    s_namedAny = 1;
    s_lastNamedSecond = now;
    struct tm local = {};
    struct tm* lt = localtime(&now);
    if (lt) local = *lt;
    return local;
}

// After a good transfer: the information line and the run's counters.
void ReportMoved(HWND window, int send, const char* remoteName, DWORD startTick)
{
    const DWORD kMsPerSecond = 1000, kMsPerHundredth = 10;
    DWORD ms = GetTickCount() - startTick + s_file.earlierMs;
    const uint64_t bytes = s_file.goneOnFrom + s_bytesMoved;
    CatalogueText moved = Formatted(send ? IDS_SENT_INFO : IDS_RECEIVED_INFO, remoteName, Digits(bytes).text,
                                    ms / kMsPerSecond, (ms % kMsPerSecond) / kMsPerHundredth);
    ReportInfo(window, moved.c_str(), 1);
    g_run.filesMoved++;
    g_run.bytesMoved += bytes;
}

enum AttemptResult { ATTEMPT_FAILED, ATTEMPT_DONE, ATTEMPT_CUT };

// One attempt of the frame both directions share: the remote directory, the
// status window, the block loop under the status callback, the elapsed time
// and the outcome. `named` is the time of day that names the remote file in
// the time-named layout. A cut that a new connection follows says nothing
// yet (ATTEMPT_CUT).
AttemptResult TransferAttempt(HWND window, const char* path, int send, const struct tm& named)
{
    s_failureText[0] = '\0';
    s_cause = FailureCause();
    s_file.moved = 0;
    s_file.goneOnFrom = 0;
    // The local file of a send is opened before anything happens on the
    // server: a missing one uses up no job number and leaves no directory.
    FileHandle local;
    uint64_t total = 0;
    if (send && !OpenLocalForSend(path, &local, &total)) {
        ReportOutcome(window, 0);
        return ATTEMPT_FAILED;
    }
    s_file.total = total;
    if (!PrepareRemoteDirectory(window)) return RetryFollows() ? ATTEMPT_CUT : ATTEMPT_FAILED;
    s_job.EnterJob(CurrentJobDirectory());
    OpenTransferStatus(window);
    // One clock for the elapsed time and the transfer's own seconds: whole
    // seconds of the calendar clock could say 1 beside a transfer of 0.84.
    const DWORD kMsPerSecond = 1000;
    DWORD stepTick = GetTickCount();
    DWORD startTick = stepTick;

    // With no connection there is nothing to lock (and no point waiting). A
    // lock an earlier send of the session could not remove is still this
    // run's: the send goes on under it at once.
    int locking = send && g_settings.FtpLock == 1 && g_ftp.Alive();
    int held = locking && RunHoldsLock();
    DWORD lockError = 0;
    LockOutcome lock = locking && !held ? TakeLockDirectory(window, SEND_LOCK_WAIT_MS, &lockError) : LOCK_TAKEN;

    int result = 0;
    char remoteName[512] = "";
    if (lock == LOCK_CANCELLED || lock == LOCK_LOST || lock == LOCK_REFUSED) {
        // Cancelled in the wait, nothing more to do on this connection, or
        // the server will not let this account lock at all.
        NoteFailure(path, lockError);
        if (lock == LOCK_REFUSED) lstrcpynA(s_failureText, LockRefusalText(), sizeof s_failureText);
        locking = 0;
    } else if (g_ftp.Alive()) {
        // A receive always uses the file's own name. A time name is chosen
        // here, under the lock: one another client stored under is taken.
        int byName = !send || g_settings.Queue == 1 || g_run.rdocsMode;
        char first[sizeof remoteName];
        int haveName = BuildRemoteName(path, byName, named.tm_hour, named.tm_min, named.tm_sec, first,
                                       sizeof first);
        if (!haveName) NoteFailure(path, ERROR_INVALID_NAME);
        else if (byName) lstrcpynA(remoteName, first, sizeof remoteName);
        else if (s_file.resume && s_file.remoteName[0]) lstrcpynA(remoteName, s_file.remoteName, sizeof remoteName);
        else haveName = ChooseFreeTimeName(path, named, first, remoteName, sizeof remoteName);
        // The name a cut file goes on under after a new connection.
        lstrcpynA(s_file.remoteName, remoteName, sizeof s_file.remoteName);
        if (haveName) {
            CatalogueText step = send ? Formatted(IDS_SENDING, path, remoteName)
                                      : Formatted(IDS_RECEIVING, remoteName, path);
            ReportInfo(window, step.c_str(), 1);
            SetStatusText(step.c_str());
            g_ftp.lastProgressTick = 0;
            startTick = GetTickCount();
            result = send ? SendWhole(window, local.get(), path, total, remoteName, byName)
                          : GetWithProgress(path, remoteName);
        }
    } else {
        NoteFailure(path, g_ftp.engine.Error() ? g_ftp.engine.Error() : FTP_ERR_ABORTED);
    }
    local.reset();

    // Only a lock this send took: one still held is another client's, and
    // one the run already held is removed when the run's work ends. One the
    // cut left on the server stays this run's for the next connection.
    int cut = !result && RetryFollows();
    if (locking && lock == LOCK_TAKEN && cut && SessionGone()) HoldLockAcrossCut();
    else if (locking && lock == LOCK_TAKEN && !held) ReleaseLockDirectory(window);
    ReportElapsed(window, (long)((GetTickCount() - stepTick) / kMsPerSecond));
    ResetStatus();
    if (cut) {
        s_file.earlierMs += GetTickCount() - startTick;
        return ATTEMPT_CUT;
    }
    if (result) ReportMoved(window, send, remoteName, startTick);
    if (result && send) s_job.FileWhole();
    ReportOutcome(window, result);
    return result ? ATTEMPT_DONE : ATTEMPT_FAILED;
}

// What a cut file left, once no new connection follows: a send's part on
// the server goes where the connection still allows, else the log names it;
// a receive's local part goes. 1 when a send's part was removed.
int DropCutFile(HWND window)
{
    char temp[512];
    int removed = 0;
    if (s_file.storeBegun[0] && g_settings.FtpTempNames == 1 &&
        TempStoreName(s_file.remoteName, IsLeadByteHere, temp, sizeof temp) && lstrcmpA(temp, s_file.storeBegun) == 0)
        removed = DropTempFile(window, temp);
    if (s_file.receiveTemp[0]) DeleteFileA(s_file.receiveTemp);
    s_file = FileAttempts();
    return removed;
}

// The run gives up on a cut file: the failure as without reconnecting, the
// attempts it took, and for a send what the server holds of the file. That
// is asked now where the connection still answers; after a cut it is what
// the server said at its last look, since no attempt is left to ask again.
void GiveUp(HWND window, const char* path, int send, int attempts, const char* reason)
{
    ReportOutcome(window, 0);
    ReportError(window, Formatted(IDS_RETRY_GAVE_UP, attempts, reason).c_str(), 0);
    const Digits total(s_file.total);
    char name[sizeof s_file.storeBegun];
    lstrcpynA(name, s_file.storeBegun[0] ? s_file.storeBegun : s_file.remoteName[0] ? s_file.remoteName : path,
              sizeof name);
    WireName wire(s_file.storeBegun);
    uint64_t now = 0;
    int askedNow = s_file.storeBegun[0] && g_ftp.Alive() && wire.Ok() && AskSize(wire.c_str(), &now);
    const Digits held(askedNow ? now : s_file.held);
    int begun = s_file.storeBegun[0] != '\0';
    int seenBefore = s_file.heldSeen;
    int removed = DropCutFile(window);
    if (!send) return;
    CatalogueText line;
    if (!begun) line = Formatted(IDS_RETRY_NONE_STORED, name, total.text);
    else if (removed && askedNow) line = Formatted(IDS_RETRY_HELD_REMOVED, held.text, total.text, name);
    else if (removed) line = Formatted(IDS_RETRY_HOLDS_NONE, name);
    else if (askedNow) line = Formatted(IDS_RETRY_HOLDS, held.text, total.text, name);
    else if (seenBefore) line = Formatted(IDS_RETRY_HELD_LAST, held.text, total.text, name);
    else line = Formatted(IDS_RETRY_HOLDS_UNKNOWN, name, total.text);
    ReportInfo(window, line.c_str(), 1);
}

// A send whose file went whole but whose lock removal was cut off: a new
// connection goes back to the directory and removes it; where none can be
// made, the lock is named as left (the file stays sent).
void RemoveLockLeftByCut(HWND window, RetryBudget* budget)
{
    char reason[sizeof s_failureText];
    lstrcpynA(reason, DescribeInternetError(g_ftp.engine.Error()), sizeof reason);
    for (int attempt = budget->Next(); attempt; attempt = budget->Next()) {
        ReconnectOutcome outcome = ReconnectAfterCut(window, reason, attempt, budget->Attempts());
        if (outcome == RECONNECTED) {
            if (PrepareRemoteDirectory(window)) ReleaseHeldLock(window);
            break;
        }
        if (outcome != RECONNECT_AGAIN) break;
        lstrcpynA(reason, ReconnectFailureText(), sizeof reason);
    }
    // Not removed: said once, and no more the run's.
    if (LockHeldAcrossCut()) ReleaseHeldLock(window);
}

// The frame of one file across cuts: after a cut, a new connection (within
// FtpRetries attempts since the last that got the file further), back into
// the same remote directory, and the file goes on where it was cut.
int RunTransfer(HWND window, const char* path, int send, const struct tm& named)
{
    RetryBudget budget(g_settings.FtpRetries);
    s_file = FileAttempts();
    s_file.mayRetry = budget.Attempts() > 0;
    for (;;) {
        AttemptResult result = TransferAttempt(window, path, send, named);
        if (result != ATTEMPT_CUT) {
            s_file = FileAttempts();
            if (result == ATTEMPT_DONE && LockHeldAcrossCut()) RemoveLockLeftByCut(window, &budget);
            return result == ATTEMPT_DONE;
        }
        if (s_file.moved) budget.Progressed();
        char reason[sizeof s_failureText];
        lstrcpynA(reason, s_failureText[0] ? s_failureText : DescribeInternetError(g_ftp.engine.Error()),
                  sizeof reason);
        // A cut in the remote directory's preparation names no file step: the
        // run's last failure, if it gives up, says the cut itself.
        if (!s_failureText[0]) lstrcpynA(s_failureText, reason, sizeof s_failureText);
        for (;;) {
            int attempt = budget.Next();
            if (!attempt) {
                GiveUp(window, path, send, budget.Attempts(), reason);
                return 0;
            }
            ReconnectOutcome outcome = ReconnectAfterCut(window, reason, attempt, budget.Attempts());
            if (outcome == RECONNECTED) break;
            if (outcome == RECONNECT_AGAIN) {
                lstrcpynA(reason, ReconnectFailureText(), sizeof reason);
                continue;
            }
            if (outcome == RECONNECT_CANCELLED) ReportError(window, Loaded(IDS_CANCELLED).c_str(), 1);
            DropCutFile(window);
            return 0;
        }
        s_file.resume = 1;
    }
}

// The C library keeps the system's own error code of a failed open or read
// (_doserrno) beside its errno: the system's words come from it.
void ReportListFailure(HWND window, const char* listPath, DWORD code)
{
    ReportError(window,
                Formatted(IDS_LIST_OPEN_REASON, DescribeFailure(listPath, code ? code : ERROR_READ_FAULT)).c_str(),
                1);
}

// The whole list file, in text mode (line ends read as "\n", as a line
// read does): 0 after its failure was reported.
int ReadListText(HWND window, const char* listPath, std::string* text)
{
    FILE* list = fopen(listPath, "r");
    if (!list) {
        ReportListFailure(window, listPath, (DWORD)_doserrno);
        return 0;
    }
    char chunk[4096];
    int tooLong = 0;
    _doserrno = 0;   // a read error's own code, not an earlier one
    for (;;) {
        size_t got = fread(chunk, 1, sizeof chunk, list);
        if (text->size() + got > LIST_FILE_MAX_BYTES) {
            tooLong = 1;
            break;
        }
        text->append(chunk, got);
        if (got < sizeof chunk) break;
    }
    int failed = !tooLong && ferror(list);
    DWORD code = (DWORD)_doserrno;
    fclose(list);
    if (tooLong) {
        ReportError(window, Formatted(IDS_LIST_TOO_LONG, listPath, (unsigned long)LIST_FILE_MAX_BYTES).c_str(), 1);
        return 0;
    }
    // A list that cannot be read to its end is not a list sent.
    if (failed) {
        ReportListFailure(window, listPath, code);
        return 0;
    }
    return 1;
}

// At most this much of a refused line is shown.
const int kShownLineMax = 200;

enum LineReading { LINE_READ, LINE_NOT_UTF8, LINE_NOT_IN_CODE_PAGE };

// A line of a UTF-8 list in the code page the program's paths are in. When
// the code page cannot hold it, *shown is the line as far as it shows (the
// characters it lacks as '?').
LineReading LineInCodePage(const char* line, size_t length, std::string* out, std::string* shown)
{
    out->clear();
    shown->clear();
    if (length == 0) return LINE_READ;
    int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, (int)length, NULL, 0);
    if (wide <= 0) return LINE_NOT_UTF8;
    std::vector<WCHAR> text((size_t)wide);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, (int)length, &text[0], wide);
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &text[0], wide, NULL, 0, NULL, &usedDefault);
    if (bytes <= 0) return LINE_NOT_IN_CODE_PAGE;
    out->resize((size_t)bytes);
    usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &text[0], wide, &(*out)[0], bytes, NULL, &usedDefault);
    if (!usedDefault) return LINE_READ;
    // Up to its first NUL and without its trailing blanks, as a name is read.
    shown->assign(out->c_str(), strnlen(out->c_str(), kShownLineMax));
    TrimListLine(&(*shown)[0]);
    shown->resize(strlen(shown->c_str()));
    out->clear();
    return LINE_NOT_IN_CODE_PAGE;
}

// The names of a list with the line each came from.
struct ListNames {
    std::vector<std::string> names;
    std::vector<int> lines;
    int line;
};

void CollectName(const char* piece, void* context)
{
    ListNames* list = static_cast<ListNames*>(context);
    list->names.push_back(piece);
    list->lines.push_back(list->line);
}

// Every name the list file gives, in its order, read whole before anything
// is sent: a list in UTF-8 (with its mark, or valid UTF-8 with letters
// beyond ASCII) is turned into the code page, and a name it cannot hold
// fails the list at once. 0 after the failure was reported.
int ReadListNames(HWND window, const char* listPath, ListNames* names)
{
    std::string text;
    if (!ReadListText(window, listPath, &text)) return 0;
    size_t pos = 0;
    ListEncoding encoding = DetectListEncoding(text.data(), text.size(), &pos);
    // Where the code page is UTF-8 itself, the text is already in it.
    int convert = encoding == LIST_UTF8 && GetACP() != CP_UTF8;
    const char* line = NULL;
    size_t length = 0;
    int number = 0;
    std::string converted, shown;
    while (NextListLine(text.data(), text.size(), &pos, &line, &length)) {
        ++number;
        if (convert) {
            LineReading reading = LineInCodePage(line, length, &converted, &shown);
            if (reading != LINE_READ) {
                CatalogueText refused = reading == LINE_NOT_UTF8
                                            ? Formatted(IDS_LIST_BAD_UTF8, listPath, number)
                                            : Formatted(IDS_LIST_NOT_IN_CODE_PAGE, listPath, number, shown.c_str());
                ReportError(window, refused.c_str(), 1);
                return 0;
            }
            line = converted.data();
            length = converted.size();
        }
        names->line = number;
        ForEachListPiece(line, length, CollectName, names);
    }
    return 1;
}

// The local file of a send, opened for reading and closed again: 0 after
// the reason was reported, with the list file's line when it came from one.
int CheckOneFile(HWND window, const char* path, const char* listPath, int line)
{
    DWORD attributes = GetFileAttributesA(path);
    DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : NO_ERROR;
    if (code == NO_ERROR && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CatalogueText text = listPath ? Formatted(IDS_LIST_LINE_FOLDER, listPath, line, path)
                                      : Formatted(IDS_LOCAL_IS_FOLDER, path);
        ReportError(window, text.c_str(), 1);
        return 0;
    }
    if (code == NO_ERROR) {
        FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL));
        if (file.valid()) return 1;
        code = GetLastError();
    }
    const char* why = DescribeFailure(path, code ? code : ERROR_FILE_NOT_FOUND);
    CatalogueText text = listPath ? Formatted(IDS_LIST_LINE_FAILED, listPath, line, why)
                                  : Formatted(IDS_LOCAL_CHECK_FAILED, why);
    ReportError(window, text.c_str(), 1);
    return 0;
}

// Every name of a list read whole: the list's own faults first, then each
// file it names. 0 after the first failure was reported.
int ReadAndCheckList(HWND window, const char* listPath, ListNames* list)
{
    list->line = 0;
    if (!ReadListNames(window, listPath, list)) return 0;
    // A list that came out empty sent no job: the caller must not be told
    // it went.
    if (list->names.empty()) {
        ReportError(window, Formatted(IDS_LIST_EMPTY, listPath).c_str(), 1);
        return 0;
    }
    for (size_t i = 0; i < list->names.size(); ++i)
        if (!CheckOneFile(window, list->names[i].c_str(), listPath, list->lines[i])) return 0;
    return 1;
}

// The names of a job directory's files for one line, within what a line
// shows: the rest are counted.
void ReportJobNames(HWND window, UINT id, const std::vector<std::string>& names)
{
    const size_t kShownChars = 600;
    size_t shown = 0;
    std::string text = JoinNames(names, kShownChars, &shown);
    if (names.empty()) text = Loaded(IDS_JOB_NO_FILES).c_str();
    else if (shown < names.size()) {
        if (shown) text += ", ";
        text += Formatted(IDS_JOB_MORE_NAMES, (unsigned long)(names.size() - shown)).c_str();
    }
    ReportInfo(window, Formatted(id, s_job.Directory().c_str(), text.c_str()).c_str(), 1);
}

} // namespace

int SendFile(HWND window, const char* path)
{
    // The time of the call, not of the upload, names a time-named remote file.
    int timeNamed = g_settings.Queue != 1 && !g_run.rdocsMode;
    struct tm none = {};
    return RunTransfer(window, path, 1, timeNamed ? UnusedNamingSecond() : none);
}

int ReceiveFile(HWND window, const char* path)
{
    struct tm none = {};
    return RunTransfer(window, path, 0, none);
}

int SendFileList(HWND window, const char* listPath)
{
    // Every file is checked before the first is sent: half a job is worse
    // than none. One that goes after the check fails its own send.
    ListNames list;
    if (!ReadAndCheckList(window, listPath, &list)) return 0;
    const std::vector<std::string>& names = list.names;
    int result = 1;
    // Files by their own names without the lock: nothing is asked of the
    // server between one file's rename and the next one's transfer.
    int direct = g_settings.FtpLock != 1 && (g_settings.Queue == 1 || g_run.rdocsMode);
    for (size_t i = 0; i < names.size() && result == 1; ++i) {
        s_passiveAhead = direct && i + 1 < names.size();
        result = SendFile(window, names[i].c_str());
    }
    s_passiveAhead = 0;
    // A lock one of the sends could not remove goes now, or is said to stay.
    ReleaseHeldLock(window);
    return result;
}

int CheckSendFile(HWND window, const char* path)
{
    return CheckOneFile(window, path, NULL, 0);
}

int CheckListFile(HWND window, const char* listPath, std::vector<std::string>* paths)
{
    ListNames list;
    if (!ReadAndCheckList(window, listPath, &list)) return 0;
    paths->insert(paths->end(), list.names.begin(), list.names.end());
    return 1;
}

void PlanJob(const std::vector<std::string>& paths)
{
    if (paths.empty()) s_job.Clear();
    else s_job.Plan(paths);
}

void ReportUnfinishedJob(HWND window)
{
    if (s_job.Incomplete()) {
        // The job number is spent: a new run makes a new job.
        ReportInfo(window,
                   Formatted(IDS_JOB_INCOMPLETE, s_job.Directory().c_str(), (unsigned long)s_job.WholeCount(),
                             (unsigned long)s_job.PlannedCount(), Loaded(IDS_JOB_SEND_AGAIN).c_str())
                       .c_str(),
                   1);
        ReportJobNames(window, IDS_JOB_WHOLE, s_job.Names(0, s_job.WholeCount()));
        ReportJobNames(window, IDS_JOB_MISSING, s_job.Names(s_job.WholeCount(), s_job.PlannedCount()));
    }
    s_job.Clear();
}
