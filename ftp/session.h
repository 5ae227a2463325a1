// The one FTP session of a run (g_ftp): the dial-up line first where
// configured, the login, the closing with the hang-up of a line dialled
// here, and the words for a failed FTP call.
#ifndef VARNEL_FTP_SESSION_H
#define VARNEL_FTP_SESSION_H
#include <windows.h>
#include <wininet.h>

#include "../core/handles.h"

// The FTP session's own record, written by ftp/ only; app/ reads sessionOpen
// for its menu states.
struct FtpSession {
    int sessionOpen;
    // The job directory of this session is made and current.
    int remoteDirReady;
    InternetHandle internet;     // from InternetOpen
    InternetHandle connection;   // the FTP connection, made from `internet`
    // The connection was closed under a call that would not end (the
    // documented way to end it). The dead session makes no call on it again,
    // so the handle stays recorded until Close, which does not close it twice.
    int connectionAbandoned;
    // When the transfer in progress last refreshed its progress line.
    DWORD lastProgressTick;

    void AbandonConnection()
    {
        if (!connection || connectionAbandoned) return;
        InternetCloseHandle(connection.get());
        connectionAbandoned = 1;
    }
    // Closes the connection, then the handle it was made from.
    void Close()
    {
        if (connectionAbandoned) connection.release();
        connectionAbandoned = 0;
        connection.reset();
        internet.reset();
    }
    // At the process's end the system closes what is left: a close here
    // could wait for a call given up on the worker thread.
    ~FtpSession()
    {
        connection.release();
        internet.release();
    }
};

extern FtpSession g_ftp;

// Refuses settings values too long for their fields (reported once with a
// box), dials where configured, opens the Internet handle with the Timeout
// setting on every call, and logs in. 1 with sessionOpen 1; 0 after the
// failure was reported (the handles are closed then, a line dialled here
// hung up).
int OpenSession(HWND window);
// Closes the handles of an open session (the user is asked about hanging up a
// line dialled here, unless the run is unattended). Always 1.
int CloseSession(HWND window);
// The WinINet status callback: status line, and a transcript line with Debug.
void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                               LPVOID statusInformation, DWORD statusInformationLength);
// Words for `code`, the error a failed FTP call left: the server's reply when
// it refused the call; otherwise the system's text with the number in
// parentheses, saying so when the connection timed out or was lost. The text
// lives until the next call of either function.
const char* DescribeInternetError(DWORD code);
// The same, led by `subject` (a file or the step that failed) where the text
// is not the server's own reply.
const char* DescribeFailure(const char* subject, DWORD code);

// The server's control port.
enum { FTP_CONTROL_PORT = 21 };

#endif
