// Sending and receiving files over the open FTP connection, and list files.
#include "transfer.h"

#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wininet.h>

#include <string>
#include <vector>

#include "remote_dir.h"
#include "data_socket.h"
#include "inet_call.h"
#include "inet_text.h"
#include "session.h"
#include "transfer_rules.h"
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
const DWORD kMsPerSecond = 1000;
// A data connection that moves nothing fails a little after the Timeout
// setting, so that the call's own wait (which says so) ends first.
const DWORD kStallMarginMs = 2000;

// Progress formats, loaded on first use of each direction and kept.
char s_sendFormat[81];
char s_receiveFormat[81];
char s_receiveSizedFormat[81];

// Bytes that went over the data connection in the last block loop.
DWORD s_bytesMoved;

// The second that named the last time-named send of this run.
int s_namedAny;
time_t s_lastNamedSecond;

// Description of the failing step of the last transfer, taken when it failed:
// the lock removal and later FTP calls replace the server's last reply.
char s_failureText[1000];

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
void ShowProgress(DWORD done, DWORD total, const char* format, ...)
{
    char line[STATUS_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatTextV(line, sizeof line, format, args);
    va_end(args);
    ShowStatusProgress(line, done, total);
}

// The server's reply to the last FTP call, however long.
class LastReply {
public:
    LastReply() : length_(0) { text_ = LastCallReply(&length_); }
    LastReply(const LastReply&) = delete;
    LastReply& operator=(const LastReply&) = delete;

    const char* text() const { return text_; }
    DWORD length() const { return length_; }
    int code() const { return FinalReplyCode(text_, length_); }

private:
    const char* text_;
    DWORD length_;
};

// The remote file of a transfer: closed through the session's calls (the
// close waits for the server's final reply), on every path. A send's last
// stretch may have closed it already (ClosedByStretch): Close then only
// gives that close's error back.
struct RemoteFile {
    HINTERNET handle;
    int closedEarly;
    DWORD closeError;
    RemoteFile() : handle(NULL), closedEarly(0), closeError(NO_ERROR) {}
    ~RemoteFile() { Close(); }
    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;
    void ClosedByStretch(DWORD error)
    {
        closedEarly = 1;
        closeError = error;
    }
    void Close()
    {
        if (closedEarly) {
            closedEarly = 0;
            SetLastError(closeError);
            return;
        }
        LetGoDataConnection();
        CallCloseFile(&handle);
    }
};

// The block buffer of one loop, released on every path.
struct LoopBuffer {
    BlockBuffer* buffer;
    LoopBuffer() : buffer(NewBlockBuffer(BLOCK_SIZE_MAX)) {}
    ~LoopBuffer() { ReleaseBlockBuffer(buffer); }
    LoopBuffer(const LoopBuffer&) = delete;
    LoopBuffer& operator=(const LoopBuffer&) = delete;
};

// What the last good send of this session measured of the line, so that the
// next file of a list starts at the line's pace instead of the smallest
// block (a run receives one file: its loop starts small).
struct LinePace {
    int known;
    DWORD session;
    DWORD sendBlock;
    DWORD unsent;
};
LinePace s_pace;

const LinePace& PaceOfSession()
{
    if (!s_pace.known || s_pace.session != SessionNumber()) {
        LinePace fresh = {1, SessionNumber(), BLOCK_SIZE_MIN, UNSENT_BYTES_FIRST};
        s_pace = fresh;
    }
    return s_pace;
}

DWORD StallMs()
{
    return (DWORD)TimeoutSeconds() * kMsPerSecond + kStallMarginMs;
}

// Notes the error a failed transfer step left; `subject` names the local
// file or the remote name the step worked on.
void NoteFailure(const char* subject, DWORD code)
{
    // A server's refusal is read right now: later calls replace its reply.
    lstrcpynA(s_failureText, DescribeFailure(subject, code), sizeof s_failureText);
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

// Asks SIZE of remoteName in binary mode, as the transfer will be (servers
// refuse it in ASCII mode): the reply is the last call's. FALSE when it was
// refused or not asked.
BOOL AskRemoteSize(const char* remoteName)
{
    char command[600];
    if (lstrlenA(remoteName) > (int)sizeof command - 8) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!CallCommand("TYPE I")) return FALSE;
    FormatText(command, sizeof command, "SIZE %s", remoteName);
    return CallCommand(command);
}

// The size the server gives for remoteName: 1 and *size, or 0 when it gives none.
int QueryRemoteSize(const char* remoteName, uint32_t* size)
{
    if (!AskRemoteSize(remoteName)) return 0;
    LastReply reply;
    return SizeReply(reply.text(), reply.length(), size);
}

// Whether a failed call left the session of no more use.
int SessionGone(DWORD code)
{
    ErrorKind kind = ClassifyError(code);
    return kind == ERROR_KIND_TIMEOUT || kind == ERROR_KIND_LOST || SessionTimedOut() || SessionCancelled();
}

// The server's side of the free-name search: SIZE, and where the server
// does not answer it, a listing of the one name. The error of a look that
// failed for good is kept for the failure's words.
class ServerNames : public NameLooker {
public:
    ServerNames() : sizeAnswers_(1), error_(NO_ERROR) {}

    NameLook Look(const char* name) override
    {
        if (sizeAnswers_) {
            NameLook look = BySize(name);
            if (look != NAME_UNKNOWN) return look;
            // Not answered once, not asked again for the next choices.
            sizeAnswers_ = 0;
        }
        return ByListing(name);
    }

    DWORD Error() const { return error_; }

private:
    NameLook Lost(DWORD code)
    {
        error_ = code;
        return NAME_LOOK_FAILED;
    }

    NameLook BySize(const char* name)
    {
        if (!AskRemoteSize(name)) {
            DWORD code = GetLastError();
            if (SessionGone(code)) return Lost(code);
        }
        LastReply reply;
        return JudgeSizeLook(reply.text(), reply.length());
    }

    NameLook ByListing(const char* name)
    {
        const int kNoFile = 550, kNoFileNow = 450;
        int found = 0;
        if (CallFindName(name, &found)) return found ? NAME_TAKEN : NAME_FREE;
        DWORD code = GetLastError();
        if (SessionGone(code)) return Lost(code);
        // A server that lists a missing name refuses it.
        LastReply reply;
        int refused = reply.code();
        return refused == kNoFile || refused == kNoFileNow ? NAME_FREE : NAME_UNKNOWN;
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
int OpenLocalForSend(const char* path, FileHandle* local, DWORD* total)
{
    local->reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!local->valid()) {
        NoteFailure(path, GetLastError());
        return 0;
    }
    DWORD sizeHigh = 0;
    *total = GetFileSize(local->get(), &sizeHigh);
    DWORD sizeError = *total == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    if (sizeError != NO_ERROR) {
        NoteFailure(path, sizeError);
        return 0;
    }
    if (sizeHigh != 0) {
        // Sizes are 32-bit: a bigger file would be sent cut short.
        NoteFailure(path, ERROR_FILE_TOO_LARGE);
        return 0;
    }
    return 1;
}

// Opens the remote file of a transfer; empty after the failure was noted. A
// receive's failure names the remote file: the server's refusal does not.
// `unsent` bounds a send's bytes not yet taken by the line.
void OpenRemote(const char* remoteName, DWORD access, DWORD unsent, RemoteFile* remote)
{
    if (CallOpenFile(remoteName, access, &remote->handle)) {
        TakeDataConnection(access == GENERIC_WRITE, StallMs(), unsent);
        return;
    }
    DWORD code = GetLastError();
    if (access == GENERIC_READ && ReplyCanDescribe(code)) {
        LastReply reply;
        ComposeErrorText(s_failureText, sizeof s_failureText, remoteName, reply.text(), 0, 0);
        TrimTrailingControl(s_failureText);
        if (reply.length() > 0) return;
    }
    NoteFailure(remoteName, code);
}

// Closes the remote file and judges the transfer by the server's final reply:
// only a positive one after the data confirms it, and a receive must have got
// every byte the server announced (`sized`).
int EndRemote(RemoteFile* remote, const char* remoteName, int ok, int sized, uint32_t announced,
              uint32_t moved)
{
    // A cancelled transfer's outcome is known: no waiting for the server to
    // take in the bytes queued for it. The close resets the data connection,
    // and waits for the final reply only the Cancel's grace, then goes on
    // with nobody waiting (inet_call.h).
    if (g_run.cancelRequested) DropUnsentOnClose();
    SetLastError(NO_ERROR);
    remote->Close();
    DWORD closeError = GetLastError();
    if (!ok) return 0;
    LastReply reply;
    switch (JudgeTransfer(reply.code(), sized, announced, moved)) {
    case TRANSFER_COMPLETE:
        return 1;
    case TRANSFER_REFUSED:
        ComposeErrorText(s_failureText, sizeof s_failureText, "", reply.text(), 0, 0);
        TrimTrailingControl(s_failureText);
        return 0;
    case TRANSFER_SIZE_MISMATCH:
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_SIZE_MISMATCH, remoteName,
                        (unsigned long)moved, (unsigned long)announced);
        return 0;
    case TRANSFER_NO_FINAL_REPLY:
    default:
        break;
    }
    ErrorKind kind = ClassifyError(closeError);
    if (SessionTimedOut() || kind == ERROR_KIND_TIMEOUT || kind == ERROR_KIND_LOST) {
        NoteFailure(remoteName, closeError != NO_ERROR ? closeError : ERROR_INTERNET_TIMEOUT);
    } else {
        char last[200];
        lstrcpynA(last, reply.text(), sizeof last);
        TrimTrailingControl(last);
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_NOT_CONFIRMED, remoteName, last);
    }
    return 0;
}

// The block loop of a send from a local file already open.
int PutOpened(HANDLE local, DWORD total, const char* remoteName)
{
    if (!s_sendFormat[0])
        LoadCatalogueText(IDS_SEND_PROGRESS, s_sendFormat, sizeof s_sendFormat);
    s_bytesMoved = 0;
    LoopBuffer buffer;
    if (!buffer.buffer) {
        NoteFailure(remoteName, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const LinePace& pace = PaceOfSession();
    RemoteFile remote;
    BlockStretch stretch = {};
    stretch.local = local;
    stretch.sending = 1;
    stretch.total = total;
    stretch.blockSize = pace.sendBlock;
    stretch.unsent = pace.unsent;
    stretch.closeAtEnd = 1;
    int ok = 1;
    if (total == 0) {
        // No block to move: the open alone, then the close.
        OpenRemote(remoteName, GENERIC_WRITE, pace.unsent, &remote);
        if (!remote.handle) return 0;
    }
    // The first stretch opens the remote file as well (one hand-over for a
    // small file).
    while (stretch.done < total && ok) {
        if (RefreshDue()) {
            ShowProgress(stretch.done, total, s_sendFormat, stretch.done, total,
                         (DWORD)ProgressPercent(stretch.done, total), '%');
        }
        PumpMessages();
        // A Cancel handled just now sends no further block.
        if (g_run.cancelRequested) break;
        stretch.refreshTick = g_ftp.lastProgressTick;
        BOOL moved = remote.handle ? CallStretch(&remote.handle, buffer.buffer, &stretch)
                                   : CallOpenAndStretch(remoteName, StallMs(), &remote.handle,
                                                        buffer.buffer, &stretch);
        if (!moved) {
            NoteFailure(remoteName, GetLastError());
            ok = 0;
        }
        if (stretch.closed) remote.ClosedByStretch(stretch.closeError);
    }
    // A Cancel met only in the wait for the final reply judges by the reply,
    // as a close of its own would.
    if (g_run.cancelRequested && !stretch.closed) ok = 0;
    DWORD done = stretch.done;
    if (ok) {
        s_pace.sendBlock = stretch.blockSize;
        s_pace.unsent = stretch.unsent;
    }
    s_bytesMoved = done;
    ok = EndRemote(&remote, remoteName, ok, 0, 0, done);
    ResetStatus();
    RepostQuit();
    return ok;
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

} // namespace

int PutWithProgress(const char* localPath, const char* remoteName)
{
    s_failureText[0] = '\0';
    // The local file is opened first, so that a missing one leaves the server
    // untouched (no empty remote file under its name).
    FileHandle local;
    DWORD total = 0;
    if (!OpenLocalForSend(localPath, &local, &total)) return 0;
    return PutOpened(local.get(), total, remoteName);
}

int GetWithProgress(const char* localPath, const char* remoteName)
{
    if (!s_receiveFormat[0])
        LoadCatalogueText(IDS_RECV_PROGRESS, s_receiveFormat, sizeof s_receiveFormat);
    if (!s_receiveSizedFormat[0])
        LoadCatalogueText(IDS_RECV_PROGRESS_OF, s_receiveSizedFormat, sizeof s_receiveSizedFormat);
    s_failureText[0] = '\0';
    s_bytesMoved = 0;

    uint32_t announced = 0;
    int sized = QueryRemoteSize(remoteName, &announced);
    // The remote file is opened first: a missing one leaves the local file as it was.
    LoopBuffer buffer;
    if (!buffer.buffer) {
        NoteFailure(remoteName, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    RemoteFile remote;
    OpenRemote(remoteName, GENERIC_READ, 0, &remote);
    if (!remote.handle) return 0;
    if (!sized) {
        LastReply opening;
        sized = AnnouncedSize(opening.text(), opening.length(), &announced);
    }
    // The data goes to a file of its own beside the target, which it replaces
    // only when whole: a failed or cancelled receive leaves the earlier file.
    char temp[MAX_PATH];
    if (!MakeTempBeside(localPath, temp)) return 0;
    FileHandle local(CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL));
    if (!local.valid()) {
        NoteFailure(localPath, GetLastError());
        remote.Close();
        DeleteFileA(temp);
        return 0;
    }

    BlockStretch stretch = {};
    stretch.local = local.get();
    stretch.blockSize = BLOCK_SIZE_MIN;
    int ok = 1;
    for (;;) {
        DWORD before = stretch.done;
        stretch.refreshTick = g_ftp.lastProgressTick;
        if (!CallStretch(&remote.handle, buffer.buffer, &stretch)) {
            NoteFailure(stretch.failed == STRETCH_LOCAL_FAILED ? localPath : remoteName,
                        GetLastError());
            ok = 0;
        }
        DWORD received = stretch.done;
        if (received != before && RefreshDue()) {
            if (sized)
                ShowProgress(received, (DWORD)announced, s_receiveSizedFormat, received,
                             (DWORD)announced, (DWORD)ProgressPercent(received, announced), '%');
            else
                ShowProgress(received, 0, s_receiveFormat, received);
        }
        if (g_run.cancelRequested) ok = 0;
        PumpMessages();
        if (g_run.cancelRequested) ok = 0;
        if (!ok || stretch.ended) break;
    }
    DWORD received = stretch.done;
    // A connection that timed out never reads as the end of the file.
    if (ok && SessionTimedOut()) {
        NoteFailure(remoteName, ERROR_INTERNET_TIMEOUT);
        ok = 0;
    }
    s_bytesMoved = received;
    local.reset();
    ok = EndRemote(&remote, remoteName, ok, sized, announced, received);
    if (ok && !MoveFileExA(temp, localPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        NoteFailure(localPath, GetLastError());
        ok = 0;
    }
    if (!ok) DeleteFileA(temp);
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
    DWORD ms = GetTickCount() - startTick;
    CatalogueText moved = Formatted(send ? IDS_SENT_INFO : IDS_RECEIVED_INFO, remoteName, s_bytesMoved,
                                    ms / kMsPerSecond, (ms % kMsPerSecond) / kMsPerHundredth);
    ReportInfo(window, moved.c_str(), 1);
    g_run.filesMoved++;
    g_run.bytesMoved += s_bytesMoved;
}

// The frame both directions share: the remote directory, the status window,
// the block loop under the status callback, the elapsed time and the outcome.
// `named` is the time of day that names the remote file in the time-named layout.
int RunTransfer(HWND window, const char* path, int send, const struct tm& named)
{
    s_failureText[0] = '\0';
    // The local file of a send is opened before anything happens on the
    // server: a missing one uses up no job number and leaves no directory.
    FileHandle local;
    DWORD total = 0;
    if (send && !OpenLocalForSend(path, &local, &total)) {
        ReportOutcome(window, 0);
        return 0;
    }
    // What a cancelled transfer before this one left going on ends first.
    SettleCancelledClose(window);
    if (!PrepareRemoteDirectory(window)) return 0;
    OpenTransferStatus(window);
    // One clock for the elapsed time and the transfer's own seconds: whole
    // seconds of the calendar clock could say 1 beside a transfer of 0.84.
    const DWORD kMsPerSecond = 1000;
    DWORD stepTick = GetTickCount();
    DWORD startTick = stepTick;

    // With no connection there is nothing to lock (and no point waiting). A
    // lock an earlier send of the session could not remove is still this
    // run's: the send goes on under it at once.
    int locking = send && g_settings.FtpLock == 1 && g_ftp.connection.valid();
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
    } else if (g_ftp.connection) {
        // A receive always uses the file's own name. A time name is chosen
        // here, under the lock: one another client stored under is taken.
        int byName = !send || g_settings.Queue == 1 || g_run.rdocsMode;
        char first[sizeof remoteName];
        int haveName = BuildRemoteName(path, byName, named.tm_hour, named.tm_min, named.tm_sec, first,
                                       sizeof first);
        if (!haveName) NoteFailure(path, ERROR_INVALID_NAME);
        else if (byName) lstrcpynA(remoteName, first, sizeof remoteName);
        else haveName = ChooseFreeTimeName(path, named, first, remoteName, sizeof remoteName);
        if (haveName) {
            CatalogueText step = send ? Formatted(IDS_SENDING, path, remoteName)
                                      : Formatted(IDS_RECEIVING, remoteName, path);
            ReportInfo(window, step.c_str(), 1);
            SetStatusText(step.c_str());
            g_ftp.lastProgressTick = 0;
            startTick = GetTickCount();
            InternetSetStatusCallbackA(g_ftp.connection.get(), OnInternetStatus);
            result = send ? PutOpened(local.get(), total, remoteName)
                          : GetWithProgress(path, remoteName);
            InternetSetStatusCallbackA(g_ftp.connection.get(), NULL);
        }
    } else {
        NoteFailure(path, ERROR_INVALID_HANDLE);
    }
    local.reset();

    // Only a lock this send took: one still held is another client's, and
    // one the run already held is removed when the run's work ends.
    if (locking && lock == LOCK_TAKEN && !held) ReleaseLockDirectory(window);
    ReportElapsed(window, (long)((GetTickCount() - stepTick) / kMsPerSecond));
    ResetStatus();
    if (result) ReportMoved(window, send, remoteName, startTick);
    ReportOutcome(window, result);
    return result;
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

void CollectName(const char* piece, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(piece);
}

// Every name the list file gives, in its order, read whole before anything
// is sent: a list in UTF-8 (with its mark, or valid UTF-8 with letters
// beyond ASCII) is turned into the code page, and a name it cannot hold
// fails the list at once. 0 after the failure was reported.
int ReadListNames(HWND window, const char* listPath, std::vector<std::string>* names)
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
        ForEachListPiece(line, length, CollectName, names);
    }
    return 1;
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
    std::vector<std::string> names;
    if (!ReadListNames(window, listPath, &names)) return 0;
    // A list that came out empty sent no job: the caller must not be told
    // it went.
    if (names.empty()) {
        ReportError(window, Formatted(IDS_LIST_EMPTY, listPath).c_str(), 1);
        return 0;
    }
    int result = 1;
    for (size_t i = 0; i < names.size() && result == 1; ++i) result = SendFile(window, names[i].c_str());
    // A lock one of the sends could not remove goes now, or is said to stay.
    ReleaseHeldLock(window);
    return result;
}
