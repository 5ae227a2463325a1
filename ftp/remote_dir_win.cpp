// The remote directory of a connection: base directory, then the rdocs user
// directory or a fresh job directory numbered from the server's shared
// counter, taken under the lock directory.
#include "remote_dir.h"

#include <rpc.h>
#include <string.h>

#include "inet_text.h"
#include "job_number.h"
#include "session.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../transcript/report.h"

namespace {

enum { FORMAT_SIZE = 81 };
enum { LOCK_ATTEMPTS = 10, LOCK_WAIT_MS = 1000, JOB_DIR_ATTEMPTS = 3 };

const char kRdocs[] = "rdocs";

// Why the last AllocateJobNumber made no name (0 when it made one), and the
// local path it could not use.
DWORD s_localError;
char s_localPath[COUNTER_PATH_MAX + 1];
char s_localDescription[600];

// Transcript and log only with Debug; the status line always.
void Announce(HWND window, UINT id, const char* argument)
{
    FormatScratch(id, argument ? argument : "");
    ReportInfo(window, g_state.scratchText, g_settings.Debug);
    SetStatusText(g_state.scratchText);
}

void ReportDirFailure(HWND window, const char* word, const char* description, int showBox)
{
    ReportError(window, FormatScratch(IDS_DIR_CMD_FAILED, word, description), showBox);
}

int FailWithCd(HWND window, DWORD code)
{
    ReportDirFailure(window, "CD", DescribeInternetError(code), 1);
    return 0;
}

int ChangeTo(HWND window, const char* name)
{
    Announce(window, IDS_CHANGING_DIR, name);
    if (FtpSetCurrentDirectoryA(g_state.ftpHandle, name)) return 1;
    return FailWithCd(window, GetLastError());
}

// The local reason why an attempt has no job directory name: the working
// copy's path and the system's text of the error, else the bare number.
const char* DescribeLocalError()
{
    char system[400];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             s_localError, 0, system, sizeof system, NULL);
    if (n >= sizeof system) n = sizeof system - 1;
    system[n] = '\0';
    if (TrimTrailingControl(system) == 0) {
        FormatCatalogue(system, sizeof system, IDS_ERROR_CODE, (unsigned long)s_localError);
    }
    lstrcpynA(s_localDescription, s_localPath[0] ? s_localPath : COUNTER_FILE_NAME,
              sizeof s_localDescription);
    int used = lstrlenA(s_localDescription);
    lstrcpynA(s_localDescription + used, ": ", sizeof s_localDescription - used);
    used = lstrlenA(s_localDescription);
    lstrcpynA(s_localDescription + used, system, sizeof s_localDescription - used);
    return s_localDescription;
}

int PrepareJobDirectory(HWND window)
{
    char name[JOB_NAME_SIZE];
    for (int attempt = 0;; ++attempt) {
        AllocateJobNumber(window, name);
        int created = 0;
        const char* description;
        if (name[0]) {
            Announce(window, IDS_CREATING_DIR, name);
            created = FtpCreateDirectoryA(g_state.ftpHandle, name) ? 1 : 0;
            // The error code is taken right after the failed call.
            DWORD code = created ? 0 : GetLastError();
            description = created ? "" : DescribeInternetError(code);
        } else {
            // No number could be taken: never create a directory with an
            // empty or stale name; the attempt counts as a failed creation.
            description = DescribeLocalError();
        }
        if (created) break;
        int last = attempt >= JOB_DIR_ATTEMPTS - 1;
        ReportDirFailure(window, "MKDIR", description, last ? 1 : 0);
        if (last) return 0;
    }
    if (!ChangeTo(window, name)) return 0;
    g_state.remoteDirReady = 1;
    return 1;
}

void WithStatusCallback(int on)
{
    InternetSetStatusCallbackA(g_state.ftpHandle, on ? OnInternetStatus : NULL);
}

} // namespace

int PrepareRemoteDirectory(HWND window)
{
    if (g_state.remoteDirReady == 1) return 1;
    if (g_settings.BaseDir[0] && !ChangeTo(window, g_settings.BaseDir)) return 0;
    if (g_state.rdocsMode == 1) {
        if (!ChangeTo(window, kRdocs)) return 0;
        Announce(window, IDS_CREATING_DIR, g_settings.User);
        // Normally there already; the change below decides.
        FtpCreateDirectoryA(g_state.ftpHandle, g_settings.User);
        if (!ChangeTo(window, g_settings.User)) return 0;
        g_state.remoteDirReady = 1;
        return 1;
    }
    if (g_settings.Queue == 1) return PrepareJobDirectory(window);
    g_state.remoteDirReady = 1;
    return 1;
}

void AllocateJobNumber(HWND window, char* outName)
{
    outName[0] = '\0';
    s_localError = 0;
    s_localPath[0] = '\0';

    if (g_settings.FtpLock == 1) {
        // Whether taken or not, the client goes on after the last wait; a lock
        // left by a client that stopped half-way is cleared below.
        for (int i = 0; i < LOCK_ATTEMPTS; ++i) {
            if (FtpCreateDirectoryA(g_state.ftpHandle, LOCK_DIR_NAME)) break;
            Sleep(LOCK_WAIT_MS);
        }
    }

    UUID uuid;
    memset(&uuid, 0, sizeof uuid);
    UuidCreate(&uuid);

    char tempDir[MAX_PATH + 1];
    DWORD tempLength = GetTempPathA(sizeof tempDir, tempDir);
    int havePath = tempLength > 0 && tempLength < sizeof tempDir &&
                   BuildCounterPath(s_localPath, sizeof s_localPath, tempDir);
    if (!havePath) {
        s_localPath[0] = '\0';
        s_localError = ERROR_FILENAME_EXCED_RANGE;
    }

    int written = 0;
    if (havePath) {
        // Fetch beside the working copy and replace it only on success: a
        // failed fetch may delete its target, and the copy must then decide.
        char fetchPath[COUNTER_PATH_MAX + 1];
        lstrcpynA(fetchPath, s_localPath, sizeof fetchPath);
        int dot = lstrlenA(fetchPath) - 4;             // "latest.num" -> "latest.get"
        if (dot > 0 && fetchPath[dot] == '.') lstrcpynA(fetchPath + dot, ".get", 5);
        WithStatusCallback(1);
        BOOL fetched = FtpGetFileA(g_state.ftpHandle, COUNTER_FILE_NAME, fetchPath, FALSE, 0,
                                   FTP_TRANSFER_TYPE_ASCII, 0);
        WithStatusCallback(0);
        if (fetched) {
            fetched = MoveFileExA(fetchPath, s_localPath, MOVEFILE_REPLACE_EXISTING);
            if (fetched)
                ReportInfo(window, FormatScratch(IDS_COUNTER_FETCHED, COUNTER_FILE_NAME), g_settings.Debug);
        }
        if (!fetched) DeleteFileA(fetchPath);

        HANDLE file = CreateFileA(s_localPath, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            s_localError = GetLastError();
            if (s_localError == 0) s_localError = ERROR_OPEN_FAILED;
        } else {
            char bytes[COUNTER_READ_BYTES + 1];
            DWORD got = 0;
            if (!ReadFile(file, bytes, COUNTER_READ_BYTES, &got, NULL)) got = 0;
            if (got > COUNTER_READ_BYTES) got = COUNTER_READ_BYTES;
            bytes[got] = '\0';
            unsigned long number = NextJobNumber(ReadCounterNumber(bytes, got));
            char counter[COUNTER_TEXT_SIZE];
            int length = FormatCounterText(counter, sizeof counter, number);
            FormatJobDirName(outName, JOB_NAME_SIZE, number, uuid.Data1);
            DWORD put = 0;
            written = SetFilePointer(file, 0, NULL, FILE_BEGIN) == 0 &&
                      WriteFile(file, counter, (DWORD)length, &put, NULL) && put == (DWORD)length &&
                      SetEndOfFile(file);
            CloseHandle(file);
        }
    }

    // Only a counter that was advanced here goes back to the server: putting
    // an untouched or half-written copy could set the shared counter back.
    // A failed put goes unnoticed, as it always has: the job directory name
    // is used all the same and its suffix keeps it apart from the next one.
    if (written) {
        WithStatusCallback(1);
        FtpPutFileA(g_state.ftpHandle, s_localPath, COUNTER_FILE_NAME, FTP_TRANSFER_TYPE_ASCII, 0);
        WithStatusCallback(0);
    }

    if (g_settings.FtpLock == 1) FtpRemoveDirectoryA(g_state.ftpHandle, LOCK_DIR_NAME);
}
