// The remote directory of a connection: base directory, then the rdocs user
// directory or a fresh job directory numbered from the server's shared
// counter, taken under the lock directory; and the lock routine that sends
// share.
#include "remote_dir.h"

#include <rpc.h>
#include <string.h>

#include "inet_text.h"
#include "job_number.h"
#include "lock_engine.h"
#include "lock_protocol.h"
#include "retry_rules.h"
#include "session.h"
#include "transfer_rules.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/status.h"
#include "../core/handles.h"
#include "../core/pump.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../transcript/report.h"

namespace {

enum { JOB_DIR_ATTEMPTS = 3 };
// Instances on one PC share the working copy: each holds it only for a read
// and a write, so a short wait is enough for all of them.
enum { WORKING_COPY_WAIT_MS = 5000, WORKING_COPY_RETRY_MS = 50 };

const char kRdocs[] = "rdocs";

// Why the last AllocateJobNumber made no name: its one piece of state, kept
// for the job-directory loop, which words the failure. NUMBER_FAILED ends
// the loop with its own sentence: another number would meet the same.
enum NumberFailure { NUMBER_MADE, NUMBER_LOCAL_ERROR, NUMBER_CONNECTION_LOST, NUMBER_CANCELLED,
                     NUMBER_FAILED };
struct NumberAttempt {
    NumberFailure failure;
    DWORD code;                            // the error of the failed call
    char path[COUNTER_PATH_MAX + 1];    // the local file of a local error
    char text[LOCK_TEXT_SIZE + 200];       // NUMBER_FAILED: the whole sentence
};
NumberAttempt s_attempt;

// The server's words for the last refused creation of the lock directory.
char s_lockRefusal[LOCK_TEXT_SIZE + 200];

// A send's lock whose creation the cut left unanswered: it may be the run's
// own or another's. The next connection's send waits for it as the
// counter's lock is waited for, and clears it only once it is shown left
// over; never removed on a guess, never left behind for good.
int s_sendLockUnsure;

// The FTP calls of this file, with names as the server takes them. A name
// too long to go is refused as a bad name, with nothing sent.
int BadName()
{
    SetLastError(FTP_ERR_BAD_NAME);
    return 0;
}

int ChangeDir(const char* name)
{
    WireName wire(name);
    if (!wire.Ok()) return BadName();
    return g_ftp.engine.ChangeDir(wire.c_str());
}

int MakeDir(const char* name)
{
    WireName wire(name);
    if (!wire.Ok()) return BadName();
    return g_ftp.engine.MakeDir(wire.c_str());
}

// The error of the FTP call just failed (a name refused before it went: its own).
DWORD LastFtpError()
{
    DWORD local = GetLastError();
    if (local == FTP_ERR_BAD_NAME) return local;
    return g_ftp.engine.Error() ? g_ftp.engine.Error() : FTP_ERR_EXTENDED;
}

// Transcript and log only with Debug; the status line always.
void Announce(HWND window, UINT id, const char* argument)
{
    CatalogueText text = Formatted(id, argument ? argument : "");
    ReportInfo(window, text.c_str(), g_settings.Debug);
    SetStatusText(text.c_str());
}

void ReportDirFailure(HWND window, const char* word, const char* description, int showBox)
{
    ReportError(window, Formatted(IDS_DIR_CMD_FAILED, word, description).c_str(), showBox);
}

// The local reason why an attempt has no job directory name: the file and
// the system's words for the error, with its number.
const char* DescribeLocalError()
{
    return DescribeFailure(s_attempt.path[0] ? s_attempt.path : COUNTER_FILE_NAME, s_attempt.code);
}

// Whether a failed call left its connection of no more use: it timed out or
// the connection broke off. Loops stop trying on it.
int ConnectionLost(DWORD code)
{
    ErrorKind kind = ClassifyError(code);
    return kind == ERROR_KIND_TIMEOUT || kind == ERROR_KIND_LOST || SessionGone();
}

// A cut that a new connection of the run follows gets its line without a
// box: the box is for the failure that ends the run.
int BoxUnlessRetried(DWORD code)
{
    int cut = IsCutWorthRetry(code, g_ftp.engine.LastCode(), SessionGone(), g_run.cancelRequested);
    return g_settings.FtpRetries > 0 && cut ? 0 : 1;
}

int FailWithCd(HWND window, DWORD code)
{
    ReportDirFailure(window, "CD", DescribeInternetError(code), BoxUnlessRetried(code));
    return 0;
}

int ChangeTo(HWND window, const char* name)
{
    Announce(window, IDS_CHANGING_DIR, name);
    SetLastError(NO_ERROR);
    if (ChangeDir(name)) return 1;
    return FailWithCd(window, LastFtpError());
}

void NoteLocalError(const char* path, DWORD code)
{
    s_attempt.failure = NUMBER_LOCAL_ERROR;
    s_attempt.code = code ? code : ERROR_OPEN_FAILED;
    lstrcpynA(s_attempt.path, path ? path : "", sizeof s_attempt.path);
}

void NoteLost(DWORD code)
{
    s_attempt.failure = NUMBER_CONNECTION_LOST;
    s_attempt.code = code;
}

void NoteFailed(const char* text)
{
    s_attempt.failure = NUMBER_FAILED;
    lstrcpynA(s_attempt.text, text, sizeof s_attempt.text);
}

// The job directory the connection's sends go into; empty before it is made.
char s_jobDirectory[JOB_NAME_SIZE];
// The job directory of this run across cuts: its name once a number was
// taken for it (the new session goes back into it, making it if the cut
// came before its MKD was answered), and whether it was entered.
char s_runJob[JOB_NAME_SIZE];
// The session s_runJob (or s_counterCut) belongs to; a new connection
// after a cut takes it on (s_jobAdopted), and goes back into it.
DWORD s_runJobSession;
int s_jobAdopted;

// What the counter's taking left when the cut came in the middle of it (its
// lock, the number made, the counter found): the next connection of the run
// goes on from it (s_resumeCounter), so that the number is not taken twice.
CounterCut s_counterCut;
int s_resumeCounter;

// Back in the run's job directory after a cut: a counter lock the cut left
// is removed first; then MKD in case the cut came before the server's
// answer to it, and CWD decides.
int ReturnToJobDirectory(HWND window)
{
    if (s_counterCut.cut) {
        char name[JOB_NAME_SIZE];
        s_resumeCounter = 1;
        AllocateJobNumber(window, name);
        // Cut again: what is left stays for the next connection.
        if (SessionGone()) return 0;
    }
    Announce(window, IDS_CREATING_DIR, s_runJob);
    MakeDir(s_runJob);
    if (!ChangeTo(window, s_runJob)) return 0;
    lstrcpynA(s_jobDirectory, s_runJob, sizeof s_jobDirectory);
    ReportInfo(window, Formatted(IDS_RETRY_BACK_IN_JOB, s_runJob).c_str(), 1);
    g_ftp.remoteDirReady = 1;
    return 1;
}

int PrepareJobDirectory(HWND window)
{
    char name[JOB_NAME_SIZE];
    s_jobDirectory[0] = '\0';
    int back = s_jobAdopted && s_runJobSession == g_ftp.number;
    s_jobAdopted = 0;
    if (back && s_runJob[0]) return ReturnToJobDirectory(window);
    // A counter cut off in the last connection is gone on from by the first
    // number of this one.
    s_resumeCounter = back && s_counterCut.cut;
    if (!s_resumeCounter) s_counterCut.cut = 0;
    s_runJob[0] = '\0';
    for (int attempt = 0;; ++attempt) {
        AllocateJobNumber(window, name);
        // The number is this run's from here on, whatever comes of the connection.
        if (name[0]) {
            lstrcpynA(s_runJob, name, sizeof s_runJob);
            s_runJobSession = g_ftp.number;
        }
        if (s_attempt.failure == NUMBER_CANCELLED) {
            ReportError(window, Loaded(IDS_CANCELLED).c_str(), 1);
            return 0;
        }
        if (s_attempt.failure == NUMBER_FAILED) {
            ReportError(window, s_attempt.text, 1);
            return 0;
        }
        int created = 0;
        int cutOff = 0;
        DWORD code = 0;
        int last = attempt >= JOB_DIR_ATTEMPTS - 1;
        const char* description;
        if (s_attempt.failure == NUMBER_CONNECTION_LOST) {
            // Another number would only wait for the same dead connection.
            code = s_attempt.code;
            description = DescribeInternetError(code);
            last = 1;
            cutOff = 1;
        } else if (name[0]) {
            Announce(window, IDS_CREATING_DIR, name);
            SetLastError(NO_ERROR);
            created = MakeDir(name) ? 1 : 0;
            // The error code is taken right after the failed call.
            code = created ? 0 : LastFtpError();
            description = created ? "" : DescribeInternetError(code);
            if (!created && ConnectionLost(code)) last = cutOff = 1;
        } else {
            // No number could be taken: never create a directory with an
            // empty or stale name; the attempt counts as a failed creation.
            description = DescribeLocalError();
        }
        if (created) break;
        // Refused by the server (not cut off): the next number is another job's name.
        if (!cutOff) s_runJob[0] = '\0';
        ReportDirFailure(window, "MKDIR", description, last ? BoxUnlessRetried(code) : 0);
        if (last) return 0;
    }
    // Whoever looks for the files later needs the name, Debug or not.
    ReportInfo(window, Formatted(IDS_JOB_DIRECTORY, name).c_str(), 1);
    if (!ChangeTo(window, name)) return 0;
    lstrcpynA(s_jobDirectory, name, sizeof s_jobDirectory);
    g_ftp.remoteDirReady = 1;
    return 1;
}

// Waits ms milliseconds with the windows served. 0 when the user cancelled.
int ResponsiveWait(DWORD ms)
{
    return WaitForMs(ms);
}

// Up to COUNTER_READ_BYTES bytes of an open file, ended with NUL.
DWORD ReadCounterBytes(HANDLE file, char* bytes)
{
    DWORD got = 0;
    if (!ReadFile(file, bytes, COUNTER_READ_BYTES, &got, NULL)) got = 0;
    if (got > COUNTER_READ_BYTES) got = COUNTER_READ_BYTES;
    bytes[got] = '\0';
    return got;
}

// Opens the working copy for this process alone. Other instances on this PC
// hold it for a moment only: a sharing violation is waited out, within a
// bound, instead of failing the attempt.
FileHandle OpenWorkingCopy(const char* path, DWORD* error)
{
    DWORD start = GetTickCount();
    for (;;) {
        FileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, NULL));
        if (file) return file;
        *error = GetLastError();
        int shared = *error == ERROR_SHARING_VIOLATION || *error == ERROR_LOCK_VIOLATION;
        if (!shared || GetTickCount() - start >= WORKING_COPY_WAIT_MS) return FileHandle();
        if (!ResponsiveWait(WORKING_COPY_RETRY_MS)) {
            *error = 0;    // cancelled
            return FileHandle();
        }
    }
}

// The Windows side of the lock machine: its clock, its waits with the windows
// served, and the working copy of the counter on this PC.
class WinLockSide : public LockSide {
public:
    WinLockSide(HWND window, const char* workingPath)
        : window_(window), workingPath_(workingPath), spread_(0) {}

    // The waits between attempts vary around their time (a send's lock).
    void SpreadWaits() { spread_ = 1; }

    unsigned long NowMs() override { return GetTickCount(); }

    int Wait(unsigned long ms) override
    {
        return ResponsiveWait(spread_ ? SpreadWaitMs(ms, NextRandom()) : ms);
    }

    void LocalCounter(const LockRequest& q, LockReply* r) override { TakeLocal(q, r); }

    void Describe(unsigned long code, char* text, size_t size) override
    {
        lstrcpynA(text, DescribeInternetError(code), (int)size);
    }

    void CounterFetched(const char* name) override
    {
        ReportInfo(window_, Formatted(IDS_COUNTER_FETCHED, name).c_str(), g_settings.Debug);
    }

private:
    // The number to go on from: the server's when it was fetched, else the
    // working copy's. The copy is left holding the next number; a copy that
    // cannot be written fails the attempt where it gave the number, as the
    // next run would hand out the same one.
    void TakeLocal(const LockRequest& q, LockReply* r)
    {
        r->number = q.number;
        DWORD error = 0;
        FileHandle file = OpenWorkingCopy(workingPath_, &error);
        if (!file) {
            if (g_run.cancelRequested) {
                r->kind = LOCK_REPLY_CANCELLED;
                return;
            }
            // The copy is only the fallback: a fetched counter does without it.
            if (q.fetched) return;
            r->kind = LOCK_REPLY_LOCAL_ERROR;
            r->code = error;
            return;
        }
        char bytes[COUNTER_READ_BYTES + 1];
        DWORD got = ReadCounterBytes(file.get(), bytes);
        if (!q.fetched) r->number = ReadCounterNumber(bytes, got);
        char counter[COUNTER_TEXT_SIZE];
        int length = FormatCounterText(counter, sizeof counter, NextJobNumber(r->number));
        DWORD put = 0;
        SetLastError(NO_ERROR);
        int written = SetFilePointer(file.get(), 0, NULL, FILE_BEGIN) == 0 &&
                      WriteFile(file.get(), counter, (DWORD)length, &put, NULL) &&
                      put == (DWORD)length && SetEndOfFile(file.get());
        if (!written && !q.fetched) {
            DWORD code = GetLastError();
            r->kind = LOCK_REPLY_LOCAL_ERROR;
            r->code = code ? code : ERROR_WRITE_FAULT;
        }
    }

    // A number of its own for each wait: clients started in the same
    // moment differ in their process and their clock's fine ticks.
    static uint32_t NextRandom()
    {
        static uint32_t state;
        if (!state) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            state = (uint32_t)now.LowPart ^ (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
            if (!state) state = 1;
        }
        // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    HWND window_;
    const char* workingPath_;
    int spread_;
};

// A left-over lock the machine cleared is said: its owner may look for it.
void SayCleared(HWND window, const LockMachine& machine)
{
    if (machine.Cleared())
        ReportInfo(window, Formatted(IDS_LOCK_CLEARED, LOCK_DIR_NAME, (int)(LOCK_ATTEMPTS * LOCK_STALE_ROUNDS)).c_str(), 1);
}

// The lock machine run to its end on this session's engine.
void RunOnEngine(LockMachine* machine, WinLockSide* side)
{
    EngineLockServer server(&g_ftp.engine, side);
    RunLockMachine(machine, &server);
}

} // namespace

LockOutcome TakeLockDirectory(HWND window, DWORD waitMs, DWORD* error)
{
    if (error) *error = 0;
    s_lockRefusal[0] = '\0';
    LockConfig config = DefaultLockConfig(LOCK_TASK_TAKE);
    config.waitMs = waitMs;
    if (s_sendLockUnsure) {
        config.clearLeftOver = 1;
        config.waitMs = COUNTER_LOCK_WAIT_MS;
    }
    s_sendLockUnsure = 0;
    LockMachine machine(config);
    WinLockSide side(window, "");
    if (!config.clearLeftOver) side.SpreadWaits();
    RunOnEngine(&machine, &side);
    s_sendLockUnsure = machine.Lock() == LOCK_LOST && machine.MakeUnanswered() && g_settings.FtpRetries > 0;
    SayCleared(window, machine);
    switch (machine.Lock()) {
    case LOCK_STILL_HELD:
    case LOCK_NOT_TAKEN:
        ReportInfo(window, Formatted(IDS_LOCK_NOT_TAKEN, LOCK_DIR_NAME, (int)LOCK_ATTEMPTS).c_str(), 1);
        break;
    case LOCK_LOST:
        if (error) *error = machine.FailureCode();
        break;
    case LOCK_REFUSED:
        if (error) *error = machine.FailureCode();
        lstrcpynA(s_lockRefusal, Formatted(IDS_LOCK_REFUSED, LOCK_DIR_NAME, machine.FailureText()).c_str(),
                  sizeof s_lockRefusal);
        break;
    default:
        break;
    }
    return machine.Lock();
}

const char* LockRefusalText()
{
    return s_lockRefusal;
}

// A send's lock that this run could not remove. It is still this run's: the
// later sends of the session go on under it, and its removal is tried again
// when the work ends (ReleaseHeldLock). Kept per session: the directory it
// lies in is the session's.
struct HeldLock {
    int held;
    int said;                      // the log has named it as left
    int acrossCut;                 // kept for the session after a cut
    DWORD session;
    char reason[LOCK_TEXT_SIZE];   // the failed removal in words
};
HeldLock s_held;

void HoldLock(const char* reason)
{
    s_held.held = 1;
    s_held.said = 0;
    s_held.session = g_ftp.number;
    lstrcpynA(s_held.reason, reason ? reason : "", sizeof s_held.reason);
}

// One removal of the lock: 1 when it went; else *reason gets the server's
// words (or the error's).
int RemoveLock(HWND window, char* reason, size_t size)
{
    LockConfig config = DefaultLockConfig(LOCK_TASK_RELEASE);
    config.taken = 1;
    LockMachine machine(config);
    WinLockSide side(window, "");
    RunOnEngine(&machine, &side);
    if (!machine.ReleaseFailed()) return 1;
    lstrcpynA(reason, machine.ReleaseText(), (int)size);
    return 0;
}

void ReleaseLockDirectory(HWND window)
{
    char reason[LOCK_TEXT_SIZE];
    if (RemoveLock(window, reason, sizeof reason)) return;
    HoldLock(reason);
    // A removal cut off with the connection stays the run's for the next
    // one, which removes it.
    if (SessionGone() && g_settings.FtpRetries > 0 && !g_run.cancelRequested) {
        HoldLockAcrossCut();
        return;
    }
    // A session that ended (a Cancel the server did not answer) can take
    // no later send under it: the lock is named as left at once.
    if (SessionGone()) ReleaseHeldLock(window);
}

int RunHoldsLock()
{
    return s_held.held && s_held.session == g_ftp.number && !SessionGone();
}

void ReleaseHeldLock(HWND window)
{
    if (!s_held.held) return;
    char reason[LOCK_TEXT_SIZE];
    lstrcpynA(reason, s_held.reason, sizeof reason);
    // A dead session asks the server nothing more: the words of the removal
    // that failed stand.
    int alive = RunHoldsLock();
    if (alive && RemoveLock(window, reason, sizeof reason)) {
        s_held.held = 0;
        return;
    }
    // Left behind, it costs every later client of the folder its wait: said
    // once. While the session lives it is still the run's own.
    if (!s_held.said)
        ReportInfo(window, Formatted(IDS_LOCK_NOT_REMOVED, LOCK_DIR_NAME, reason).c_str(), 1);
    s_held.said = 1;
    if (!alive) s_held.held = 0;
}

void FinishSessionLock(HWND window)
{
    ReleaseHeldLock(window);
    // The session ends: a lock it leaves is nobody's to go on under.
    s_held.held = 0;
}

void ForgetJobAcrossCuts()
{
    s_runJob[0] = '\0';
    s_counterCut.cut = 0;
    s_resumeCounter = 0;
    s_sendLockUnsure = 0;
    s_held.acrossCut = 0;
}

void HoldLockAcrossCut()
{
    s_held.held = 1;
    s_held.said = 0;
    s_held.acrossCut = 1;
    s_held.reason[0] = '\0';
}

void AdoptJobAcrossCut(DWORD cutSession)
{
    if ((!s_runJob[0] && !s_counterCut.cut) || s_runJobSession != cutSession) return;
    s_runJobSession = g_ftp.number;
    s_jobAdopted = 1;
}

int LockHeldAcrossCut()
{
    return s_held.held && s_held.acrossCut;
}

void AdoptLockAcrossCut()
{
    if (!s_held.acrossCut) return;
    s_held.acrossCut = 0;
    s_held.session = g_ftp.number;
}

int PrepareRemoteDirectory(HWND window)
{
    if (g_ftp.remoteDirReady == 1) return 1;
    if (g_settings.BaseDir[0] && !ChangeTo(window, g_settings.BaseDir)) return 0;
    if (g_run.rdocsMode == 1) {
        if (!ChangeTo(window, kRdocs)) return 0;
        Announce(window, IDS_CREATING_DIR, g_settings.User);
        // Normally there already; the change below decides.
        MakeDir(g_settings.User);
        if (!ChangeTo(window, g_settings.User)) return 0;
        g_ftp.remoteDirReady = 1;
        return 1;
    }
    if (g_settings.Queue == 1) return PrepareJobDirectory(window);
    g_ftp.remoteDirReady = 1;
    return 1;
}

const char* CurrentJobDirectory()
{
    return g_ftp.remoteDirReady && g_settings.Queue == 1 && !g_run.rdocsMode ? s_jobDirectory : "";
}

void AllocateJobNumber(HWND window, char* outName)
{
    outName[0] = '\0';
    s_attempt = NumberAttempt();   // NUMBER_MADE, no code, no path

    char tempDir[MAX_PATH + 1];
    char workingPath[COUNTER_PATH_MAX + 1];
    DWORD tempLength = GetTempPathA(sizeof tempDir, tempDir);
    if (tempLength == 0 || tempLength >= sizeof tempDir ||
        !BuildCounterPath(workingPath, sizeof workingPath, tempDir)) {
        // Known before the server is asked for anything.
        NoteLocalError("", ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    UUID uuid;
    memset(&uuid, 0, sizeof uuid);
    UuidCreate(&uuid);

    LockConfig config = DefaultLockConfig(LOCK_TASK_COUNTER);
    config.locking = g_settings.FtpLock == 1;
    config.suffix = uuid.Data1;
    // Once: what the cut left is gone on from by this task alone.
    CounterCut resume = s_counterCut;
    if (s_resumeCounter) config.resume = &resume;
    s_resumeCounter = 0;
    s_counterCut.cut = 0;
    LockMachine machine(config);
    WinLockSide side(window, workingPath);
    RunOnEngine(&machine, &side);

    if (machine.OwnLockAgain())
        ReportInfo(window, Formatted(IDS_LOCK_OWN_AGAIN, LOCK_DIR_NAME).c_str(), 1);
    if (machine.Resumed() == RESUME_LANDED)
        ReportInfo(window, Formatted(IDS_COUNTER_KEPT, COUNTER_FILE_NAME, machine.JobName()).c_str(), 1);
    else if (machine.Resumed() == RESUME_PUT_AGAIN)
        ReportInfo(window, Formatted(IDS_COUNTER_PUT_AGAIN, COUNTER_FILE_NAME, machine.JobName()).c_str(), 1);
    else if (machine.Resumed() == RESUME_FRESH)
        ReportInfo(window, Formatted(IDS_COUNTER_GIVEN_UP, resume.jobName, COUNTER_FILE_NAME).c_str(), 1);
    // Cut off with something to go on from: the next connection does. Its
    // number is the run's.
    int kept = machine.Cut().cut && SessionGone() && g_settings.FtpRetries > 0 && !g_run.cancelRequested;
    if (kept) {
        s_counterCut = machine.Cut();
        s_runJobSession = g_ftp.number;
    }

    SayCleared(window, machine);
    if (machine.FetchedNoNumber())
        ReportInfo(window, Formatted(IDS_COUNTER_NO_NUMBER, COUNTER_FILE_NAME).c_str(), 1);
    // A lock left by the cut, found gone by now, is nothing to say.
    int goneAlready = machine.Resumed() == RESUME_RELEASED && machine.OwnLockAgain() && !SessionGone();
    if (machine.ReleaseFailed() && !kept && !goneAlready)
        ReportInfo(window, Formatted(IDS_LOCK_NOT_REMOVED, LOCK_DIR_NAME, machine.ReleaseText()).c_str(), 1);
    switch (machine.Result()) {
    case COUNTER_MADE:
        lstrcpynA(outName, machine.JobName(), JOB_NAME_SIZE);
        // The number is this client's and its job directory's name is its
        // own by the suffix, so the files still go; but the server's counter
        // stands where it was and the next client takes the same number.
        // An error line, without a box: the run goes on.
        if (!machine.CounterPut())
            ReportError(window, Formatted(IDS_COUNTER_NOT_STORED, COUNTER_FILE_NAME, machine.Number()).c_str(), 0);
        break;
    case COUNTER_CANCELLED:
        s_attempt.failure = NUMBER_CANCELLED;
        break;
    case COUNTER_LOST:
        NoteLost(machine.FailureCode());
        break;
    case COUNTER_LOCAL_ERROR:
        NoteLocalError(workingPath, machine.FailureCode());
        break;
    case COUNTER_SHORT:
        // A fetch that failed in words (a data connection refused, or its
        // TLS handshake) says them; one that came short says the counts.
        if (machine.FetchFailure()[0])
            NoteFailed(Formatted(IDS_COUNTER_NOT_FETCHED, COUNTER_FILE_NAME, machine.FetchFailure()).c_str());
        else
            NoteFailed(Formatted(IDS_COUNTER_SHORT, COUNTER_FILE_NAME, machine.ShortTotal(),
                                 machine.ShortSize()).c_str());
        break;
    case COUNTER_NO_LOCK:
    default:
        if (machine.Lock() == LOCK_REFUSED)
            NoteFailed(Formatted(IDS_LOCK_REFUSED, LOCK_DIR_NAME, machine.FailureText()).c_str());
        else
            NoteFailed(Formatted(IDS_LOCK_STILL_HELD, LOCK_DIR_NAME,
                                     (int)(COUNTER_LOCK_PATIENCE_MS / 1000)).c_str());
        break;
    }
}
