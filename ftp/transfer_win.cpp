// Sending and receiving files over the open FTP connection, and list files.
#include "transfer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <wininet.h>

#include "remote_dir.h"
#include "inet_text.h"
#include "session.h"
#include "transfer_rules.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../app/status_window.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../transcript/report.h"

namespace {

const DWORD kBlockSize = 1024;

// Progress formats, loaded on first use of each direction and kept.
char s_sendFormat[81];
char s_receiveFormat[81];

// Description of the failing step of the last transfer, taken when it failed:
// the lock removal and later FTP calls replace the server's last reply.
char s_failureText[1000];

// A quit request taken by PumpMessages during a transfer, posted again when
// the transfer loop ends so that the message loop still sees it.
int s_quitPending;
int s_quitCode;

// The refresh rule on the shared tick of the last refresh.
inline int RefreshDue()
{
    uint32_t last = g_state.lastProgressTick;
    int due = ProgressRefreshDue(GetTickCount(), &last);
    g_state.lastProgressTick = last;
    return due;
}

void SendProgress()
{
    if (g_state.statusWindow)
        SendMessageA(g_state.statusWindow, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
}

void RepostQuit()
{
    if (s_quitPending) {
        s_quitPending = 0;
        PostQuitMessage(s_quitCode);
    }
}

// A transfer whose blocks all went through can still have been cut short by
// the server: the reply that closing the remote file reads tells. Only an
// explicit 4xx or 5xx reply counts as a failure.
int ServerRefusedTransfer()
{
    DWORD code = 0;
    char reply[512];
    DWORD length = sizeof reply;
    if (!InternetGetLastResponseInfoA(&code, reply, &length)) return 0;
    if (length >= sizeof reply) length = sizeof reply - 1;
    reply[length] = '\0';
    // The final line of a multi-line reply carries its code.
    const char* line = reply;
    for (const char* p = reply; *p; ++p)
        if (*p == '\n' && p[1] > ' ') line = p + 1;
    return (line[0] == '4' || line[0] == '5') &&
           line[1] >= '0' && line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

// Notes the error code a failed transfer step left.
void NoteFailure(DWORD code)
{
    if (code == ERROR_INTERNET_EXTENDED_ERROR) {
        // The server refused the step: its reply describes it, read right now.
        lstrcpynA(s_failureText, DescribeInternetError(code), sizeof s_failureText);
        return;
    }
    // A local or connection error: whatever the server last said is not about it.
    s_failureText[0] = '\0';
    if (!ChooseErrorText(s_failureText, sizeof s_failureText, code, LoadCatalogueText)) {
        FormatCatalogue(s_failureText, sizeof s_failureText, IDS_ERROR_CODE, code);
    }
}

// Announcement, status text and elapsed time shared by both directions.
void ReportOutcome(HWND window, int result)
{
    if (result) {
        LoadCatalogueText(IDS_TRANSFER_OK, g_state.scratchText, sizeof g_state.scratchText);
        SetStatusText(g_state.scratchText);
    } else if (g_state.cancelRequested) {
        LoadCatalogueText(IDS_CANCELLED, g_state.scratchText, sizeof g_state.scratchText);
        ReportError(window, g_state.scratchText, 1);
    } else {
        FormatScratch(IDS_TRANSFER_FAILED, s_failureText);
        ReportError(window, g_state.scratchText, 1);
    }
}

void OpenTransferStatus(HWND window)
{
    char text[256];
    LoadCatalogueText(IDS_TRANSFER_START, text, sizeof text);
    OpenStatusWindow(window, text);
}

} // namespace

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.hwnd) {
            SendMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        } else if (msg.message == WM_QUIT) {
            s_quitPending = 1;
            s_quitCode = (int)msg.wParam;
        } else {
            // Other thread messages get what the main message loop would give
            // them: timer procedures run, the rest has no one to go to.
            DispatchMessageA(&msg);
        }
    }
}

// Closes both ends of a block loop. A loop that ran to its end still fails
// when the server's final reply refuses the transfer.
static int EndTransfer(HANDLE local, HINTERNET remote, int ok)
{
    CloseHandle(local);
    InternetCloseHandle(remote);
    if (ok && ServerRefusedTransfer()) {
        NoteFailure(ERROR_INTERNET_EXTENDED_ERROR);
        ok = 0;
    }
    ResetStatusWindow();
    RepostQuit();
    return ok;
}

int PutWithProgress(const char* localPath, const char* remoteName)
{
    if (!s_sendFormat[0])
        LoadCatalogueText(IDS_SEND_PROGRESS, s_sendFormat, sizeof s_sendFormat);
    s_failureText[0] = '\0';

    // The local file is opened first, so that a missing one leaves the server
    // untouched (no empty remote file under its name).
    HANDLE local = CreateFileA(localPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (local == INVALID_HANDLE_VALUE) {
        NoteFailure(GetLastError());
        return 0;
    }
    DWORD sizeHigh = 0;
    DWORD total = GetFileSize(local, &sizeHigh);
    DWORD sizeError = total == INVALID_FILE_SIZE ? GetLastError() : NO_ERROR;
    if (sizeError != NO_ERROR) {
        NoteFailure(sizeError);
        CloseHandle(local);
        return 0;
    }
    if (sizeHigh != 0) {
        // Sizes are 32-bit: a bigger file would be sent cut short.
        NoteFailure(ERROR_FILE_TOO_LARGE);
        CloseHandle(local);
        return 0;
    }
    HINTERNET remote = FtpOpenFileA(g_state.ftpHandle, remoteName, GENERIC_WRITE,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    if (!remote) {
        NoteFailure(GetLastError());
        CloseHandle(local);
        return 0;
    }

    char block[kBlockSize];
    DWORD done = 0;
    int ok = 1;
    while (done < total && ok) {
        DWORD wanted = total - done < kBlockSize ? total - done : kBlockSize;
        DWORD got = 0;
        if (!ReadFile(local, block, wanted, &got, NULL)) {
            NoteFailure(GetLastError());
            ok = 0;
        } else if (got == 0) {
            // The file shrank since its size was taken: it cannot be sent whole.
            NoteFailure(ERROR_HANDLE_EOF);
            ok = 0;
        } else {
            if (RefreshDue()) {
                FormatText(g_state.progressText, sizeof g_state.progressText, s_sendFormat,
                           done, total, (DWORD)ProgressPercent(done, total), '%');
                SendProgress();
            }
            DWORD written = 0;
            if (InternetWriteFile(remote, block, got, &written) && written == got) {
                done += got;
            } else {
                NoteFailure(GetLastError());
                ok = 0;
            }
        }
        if (g_state.cancelRequested) ok = 0;
        PumpMessages();
    }

    return EndTransfer(local, remote, ok);
}

int GetWithProgress(const char* localPath, const char* remoteName)
{
    if (!s_receiveFormat[0])
        LoadCatalogueText(IDS_RECV_PROGRESS, s_receiveFormat, sizeof s_receiveFormat);
    s_failureText[0] = '\0';

    // The remote file is opened first: a missing one leaves the local file as it was.
    HINTERNET remote = FtpOpenFileA(g_state.ftpHandle, remoteName, GENERIC_READ,
                                    FTP_TRANSFER_TYPE_BINARY, 0);
    if (!remote) {
        NoteFailure(GetLastError());
        return 0;
    }
    HANDLE local = CreateFileA(localPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (local == INVALID_HANDLE_VALUE) {
        NoteFailure(GetLastError());
        InternetCloseHandle(remote);
        return 0;
    }

    char block[kBlockSize];
    DWORD received = 0;
    int ok = 1;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(remote, block, kBlockSize, &got)) {
            NoteFailure(GetLastError());
            ok = 0;
        } else if (got == 0) {
            break;    // end of the file
        } else {
            received += got;
            if (RefreshDue()) {
                FormatText(g_state.progressText, sizeof g_state.progressText, s_receiveFormat,
                           received);
                SendProgress();
            }
            DWORD written = 0;
            if (!WriteFile(local, block, got, &written, NULL) || written != got) {
                DWORD code = GetLastError();
                NoteFailure(code != NO_ERROR ? code : ERROR_DISK_FULL);
                ok = 0;
            }
        }
        if (g_state.cancelRequested) ok = 0;
        PumpMessages();
        if (!ok) break;
    }

    return EndTransfer(local, remote, ok);
}

namespace {

// The frame both directions share: the remote directory, the status window,
// the block loop under the status callback, the elapsed time and the outcome.
// `hour`, `minute` and `second` name the remote file in the time-named layout.
int RunTransfer(HWND window, const char* path, int send, int hour, int minute, int second)
{
    if (!PrepareRemoteDirectory(window)) return 0;
    OpenTransferStatus(window);
    time_t start = time(NULL);

    // With no connection there is nothing to lock (and no point waiting).
    int locking = send && g_settings.FtpLock == 1 && g_state.ftpHandle != NULL;
    DWORD lockError = 0;
    LockOutcome lock = locking ? TakeLockDirectory(window, SEND_LOCK_WAIT_MS, &lockError) : LOCK_TAKEN;

    int result = 0;
    if (lock == LOCK_CANCELLED || lock == LOCK_LOST) {
        // Cancelled in the wait, or nothing more to do on this connection.
        NoteFailure(lockError);
        locking = 0;
    } else if (g_state.ftpHandle) {
        char remoteName[512];
        // A receive always uses the file's own name.
        int byName = !send || g_settings.Queue == 1 || g_state.rdocsMode;
        if (BuildRemoteName(path, byName, hour, minute, second, remoteName, sizeof remoteName)) {
            if (send) FormatScratch(IDS_SENDING, path, remoteName);
            else FormatScratch(IDS_RECEIVING, remoteName, path);
            ReportInfo(window, g_state.scratchText, 1);
            SetStatusText(g_state.scratchText);
            g_state.lastProgressTick = 0;
            InternetSetStatusCallbackA(g_state.ftpHandle, OnInternetStatus);
            result = send ? PutWithProgress(path, remoteName) : GetWithProgress(path, remoteName);
            InternetSetStatusCallbackA(g_state.ftpHandle, NULL);
        } else {
            NoteFailure(ERROR_INVALID_NAME);
        }
    } else {
        NoteFailure(ERROR_INVALID_HANDLE);
    }

    if (locking) ReleaseLockDirectory(window);
    ReportElapsed(window, (long)(time(NULL) - start));
    ResetStatusWindow();
    ReportOutcome(window, result);
    return result;
}

} // namespace

int SendFile(HWND window, const char* path)
{
    // The time of the call, not of the upload, names a time-named remote file.
    time_t now = time(NULL);
    struct tm local = {};
    struct tm* lt = localtime(&now);
    if (lt) local = *lt;
    return RunTransfer(window, path, 1, local.tm_hour, local.tm_min, local.tm_sec);
}

int ReceiveFile(HWND window, const char* path)
{
    return RunTransfer(window, path, 0, 0, 0, 0);
}

int SendFileList(HWND window, const char* listPath)
{
    FILE* list = fopen(listPath, "r");
    if (!list) {
        int error = errno;
        FormatScratch(IDS_LIST_OPEN_FAIL, listPath, error);
        ReportError(window, g_state.scratchText, 1);
        return 0;
    }
    int result = 1;
    char line[512];
    while (result == 1 && !feof(list)) {
        if (!fgets(line, sizeof line, list)) {
            if (ferror(list)) {
                // A list that cannot be read to its end is not a list sent.
                int error = errno;
                FormatScratch(IDS_LIST_OPEN_FAIL, listPath, error);
                ReportError(window, g_state.scratchText, 1);
                result = 0;
            }
            break;
        }
        TrimListLine(line);
        if (line[0]) result = SendFile(window, line);
    }
    fclose(list);
    return result;
}
