// The one FTP session of a run (g_state.internetHandle and ftpHandle): the
// dial-up line first where configured, the login, the closing with the
// hang-up of a line dialled here, and the words for a failed FTP call.
#ifndef VARNEL_FTP_SESSION_H
#define VARNEL_FTP_SESSION_H
#include <windows.h>
#include <wininet.h>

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
