// The remote directory of a connection: base directory, then the rdocs user
// directory or a fresh job directory numbered from the server's shared
// counter, taken under the lock directory; and the lock routine that sends
// share.
#include "remote_dir.h"

#include <rpc.h>
#include <string.h>
#include <wininet.h>

#include "inet_call.h"
#include "inet_text.h"
#include "job_number.h"
#include "session.h"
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
// for the job-directory loop, which words the failure.
enum NumberFailure { NUMBER_MADE, NUMBER_LOCAL_ERROR, NUMBER_CONNECTION_LOST, NUMBER_CANCELLED };
struct NumberAttempt {
    NumberFailure failure;
    DWORD code;                            // the error of the failed call
    char path[COUNTER_LOCAL_PATH_SIZE];    // the local file of a local error
};
NumberAttempt s_attempt;

// The FTP calls of this file. Each runs as a call of the session, so that
// a server gone silent costs one Timeout rather than one per try, and the
// windows are served meanwhile. The error code of a failed call is still
// there for GetLastError afterwards.
BOOL ChangeDir(const char* name)
{
    return CallSetDirectory(name);
}

BOOL MakeDir(const char* name)
{
    return CallMakeDirectory(name);
}

BOOL RemoveDir(const char* name)
{
    return CallRemoveDirectory(name);
}

BOOL GetRemote(const char* remote, const char* local)
{
    return CallGetFile(remote, local, FTP_TRANSFER_TYPE_ASCII);
}

BOOL PutRemote(const char* local, const char* remote)
{
    return CallPutFile(local, remote, FTP_TRANSFER_TYPE_ASCII);
}

BOOL RenameRemote(const char* from, const char* to)
{
    return CallRename(from, to);
}

BOOL DeleteRemote(const char* name)
{
    return CallDelete(name);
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
    return kind == ERROR_KIND_TIMEOUT || kind == ERROR_KIND_LOST || SessionTimedOut() ||
           SessionCancelled();
}

int FailWithCd(HWND window, DWORD code)
{
    ReportDirFailure(window, "CD", DescribeInternetError(code), 1);
    return 0;
}

int ChangeTo(HWND window, const char* name)
{
    Announce(window, IDS_CHANGING_DIR, name);
    if (ChangeDir(name)) return 1;
    return FailWithCd(window, GetLastError());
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

int PrepareJobDirectory(HWND window)
{
    char name[JOB_NAME_SIZE];
    for (int attempt = 0;; ++attempt) {
        AllocateJobNumber(window, name);
        if (s_attempt.failure == NUMBER_CANCELLED) {
            ReportError(window, Loaded(IDS_CANCELLED).c_str(), 1);
            return 0;
        }
        int created = 0;
        int last = attempt >= JOB_DIR_ATTEMPTS - 1;
        const char* description;
        if (s_attempt.failure == NUMBER_CONNECTION_LOST) {
            // Another number would only wait for the same dead connection.
            description = DescribeInternetError(s_attempt.code);
            last = 1;
        } else if (name[0]) {
            Announce(window, IDS_CREATING_DIR, name);
            created = MakeDir(name) ? 1 : 0;
            // The error code is taken right after the failed call.
            DWORD code = created ? 0 : GetLastError();
            description = created ? "" : DescribeInternetError(code);
            if (!created && ConnectionLost(code)) last = 1;
        } else {
            // No number could be taken: never create a directory with an
            // empty or stale name; the attempt counts as a failed creation.
            description = DescribeLocalError();
        }
        if (created) break;
        ReportDirFailure(window, "MKDIR", description, last ? 1 : 0);
        if (last) return 0;
    }
    // Whoever looks for the files later needs the name, Debug or not.
    ReportInfo(window, Formatted(IDS_JOB_DIRECTORY, name).c_str(), 1);
    if (!ChangeTo(window, name)) return 0;
    g_ftp.remoteDirReady = 1;
    return 1;
}

void WithStatusCallback(int on)
{
    InternetSetStatusCallbackA(g_ftp.connection.get(), on ? OnInternetStatus : NULL);
}

// Waits ms milliseconds with the windows served. 0 when the user cancelled.
int ResponsiveWait(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (g_run.cancelRequested) return 0;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return 1;
        WaitServingWindows(NULL, ms - elapsed);
    }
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

// Fetches the server's counter into this process's own file. 1 with the
// number when the server has a counter that holds one: a counter caught
// empty or half-written counts as no counter, so that the working copy
// decides rather than the number 0.
int FetchServerCounter(HWND window, const char* ownPath, unsigned long* number)
{
    WithStatusCallback(1);
    BOOL fetched = GetRemote(COUNTER_FILE_NAME, ownPath);
    DWORD code = fetched ? 0 : GetLastError();
    WithStatusCallback(0);
    if (!fetched) {
        // A missing counter fails quietly; a dead connection ends the work.
        if (ConnectionLost(code)) NoteLost(code);
        return 0;
    }
    ReportInfo(window, Formatted(IDS_COUNTER_FETCHED, COUNTER_FILE_NAME).c_str(), g_settings.Debug);
    char bytes[COUNTER_READ_BYTES + 1];
    DWORD got;
    {
        FileHandle file(CreateFileA(ownPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file) return 0;
        got = ReadCounterBytes(file.get(), bytes);
    }
    if (ParseCounterNumber(bytes, got, number)) return 1;
    ReportInfo(window, Formatted(IDS_COUNTER_NO_NUMBER, COUNTER_FILE_NAME).c_str(), 1);
    return 0;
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

// The number to take: the server's when it was fetched, else the working
// copy's. The working copy is left holding the new counter. 0 when neither
// gives one (the failure is noted).
int TakeNumber(const char* workingPath, int fetched, unsigned long* number)
{
    DWORD error = 0;
    FileHandle file = OpenWorkingCopy(workingPath, &error);
    if (!file) {
        if (g_run.cancelRequested) {
            s_attempt.failure = NUMBER_CANCELLED;
            return 0;
        }
        // The copy is only the fallback: a fetched counter does without it.
        if (fetched) return 1;
        NoteLocalError(workingPath, error);
        return 0;
    }
    char bytes[COUNTER_READ_BYTES + 1];
    DWORD got = ReadCounterBytes(file.get(), bytes);
    if (!fetched) *number = ReadCounterNumber(bytes, got);
    char counter[COUNTER_TEXT_SIZE];
    int length = FormatCounterText(counter, sizeof counter, NextJobNumber(*number));
    DWORD put = 0;
    if (SetFilePointer(file.get(), 0, NULL, FILE_BEGIN) == 0 &&
        WriteFile(file.get(), counter, (DWORD)length, &put, NULL))
        SetEndOfFile(file.get());
    return 1;
}

// Writes exactly `counter` into this process's own file.
int WriteOwnFile(const char* ownPath, const char* counter)
{
    FileHandle file(CreateFileA(ownPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file) return 0;
    DWORD length = (DWORD)lstrlenA(counter), put = 0;
    return WriteFile(file.get(), counter, length, &put, NULL) && put == length;
}

// Puts the new counter on the server. It goes up under a name of its own and
// is then renamed over the counter, so that no reader ever meets a counter
// half-written; a server that refuses either step gets the plain put. The
// result is not reported: the job directory name is used all the same and
// its suffix keeps it apart from the next client's. 0 when the connection
// was lost on the way.
int PutServerCounter(const char* ownPath, const char* jobName)
{
    char uploadName[COUNTER_UPLOAD_NAME_SIZE];
    WithStatusCallback(1);
    int done = 0;
    DWORD code = 0;
    if (BuildCounterUploadName(uploadName, sizeof uploadName, jobName)) {
        if (PutRemote(ownPath, uploadName)) {
            done = RenameRemote(uploadName, COUNTER_FILE_NAME) ? 1 : 0;
            if (!done) {
                code = GetLastError();
                if (!ConnectionLost(code)) DeleteRemote(uploadName);
            }
        } else {
            code = GetLastError();
        }
    }
    if (!done && !ConnectionLost(code)) {
        if (!PutRemote(ownPath, COUNTER_FILE_NAME))
            code = GetLastError();
    }
    WithStatusCallback(0);
    if (!done && ConnectionLost(code)) {
        NoteLost(code);
        return 0;
    }
    return 1;
}

// The work under the counter lock: fetch, number, name, put.
void NumberUnderLock(HWND window, char* outName)
{
    UUID uuid;
    memset(&uuid, 0, sizeof uuid);
    UuidCreate(&uuid);

    char tempDir[MAX_PATH + 1];
    char workingPath[COUNTER_PATH_MAX + 1];
    char ownPath[COUNTER_LOCAL_PATH_SIZE];
    DWORD tempLength = GetTempPathA(sizeof tempDir, tempDir);
    if (tempLength == 0 || tempLength >= sizeof tempDir ||
        !BuildCounterPath(workingPath, sizeof workingPath, tempDir) ||
        !BuildCounterFetchPath(ownPath, sizeof ownPath, tempDir, GetCurrentProcessId())) {
        NoteLocalError("", ERROR_FILENAME_EXCED_RANGE);
        return;
    }

    unsigned long number = 0;
    int fetched = FetchServerCounter(window, ownPath, &number);
    if (s_attempt.failure == NUMBER_MADE && TakeNumber(workingPath, fetched, &number)) {
        number = NextJobNumber(number);
        char counter[COUNTER_TEXT_SIZE];
        FormatCounterText(counter, sizeof counter, number);
        FormatJobDirName(outName, JOB_NAME_SIZE, number, uuid.Data1);
        // The counter put back is exactly the one taken here, never a copy
        // that another instance may have rewritten meanwhile.
        if (WriteOwnFile(ownPath, counter)) PutServerCounter(ownPath, outName);
        if (s_attempt.failure != NUMBER_MADE) outName[0] = '\0';
    }
    DeleteFileA(ownPath);
}

} // namespace

LockOutcome TakeLockDirectory(HWND window, DWORD waitMs, DWORD* error)
{
    if (error) *error = 0;
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        if (MakeDir(LOCK_DIR_NAME)) return LOCK_TAKEN;
        DWORD code = GetLastError();
        if (ConnectionLost(code)) {
            if (error) *error = code;
            return LOCK_LOST;
        }
        // The wait follows the last failure too, before going on without it.
        if (!ResponsiveWait(waitMs)) return LOCK_CANCELLED;
    }
    ReportInfo(window, Formatted(IDS_LOCK_NOT_TAKEN, LOCK_DIR_NAME, (int)LOCK_ATTEMPTS).c_str(), 1);
    return LOCK_NOT_TAKEN;
}

void ReleaseLockDirectory(HWND window)
{
    if (RemoveDir(LOCK_DIR_NAME)) return;
    // Left behind, it would cost every later client its whole wait.
    DWORD code = GetLastError();
    ReportInfo(window, Formatted(IDS_LOCK_NOT_REMOVED, LOCK_DIR_NAME, DescribeInternetError(code)).c_str(), 1);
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

void AllocateJobNumber(HWND window, char* outName)
{
    outName[0] = '\0';
    s_attempt = NumberAttempt();   // NUMBER_MADE, no code, no path

    if (g_settings.FtpLock == 1) {
        DWORD code = 0;
        switch (TakeLockDirectory(window, COUNTER_LOCK_WAIT_MS, &code)) {
        case LOCK_CANCELLED:
            s_attempt.failure = NUMBER_CANCELLED;
            return;
        case LOCK_LOST:
            NoteLost(code);
            return;
        default:
            break;   // taken, or going on without it
        }
    }
    NumberUnderLock(window, outName);
    // A lock left by a client that stopped half-way is cleared here too; on a
    // lost connection the removal would only wait for it once more.
    if (g_settings.FtpLock == 1 && s_attempt.failure != NUMBER_CONNECTION_LOST)
        ReleaseLockDirectory(window);
}
