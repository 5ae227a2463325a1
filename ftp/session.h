// The one FTP session of a run (g_ftp): the dial-up line first where
// configured, the login, the closing with the hang-up of a line dialled
// here, and the words for a failed FTP call.
#ifndef VARNEL_FTP_SESSION_H
#define VARNEL_FTP_SESSION_H
#include <windows.h>

#include "ftp_engine.h"

// The FTP session's own record, written by ftp/ only; app/ reads sessionOpen
// for its menu states.
struct FtpSession {
    int sessionOpen;
    // The job directory of this session is made and current.
    int remoteDirReady;
    FtpEngine engine;
    // Counts the sessions opened, so that what one session left (a lock it
    // could not remove) is not taken for another's.
    DWORD number;
    // When the transfer in progress last refreshed its progress line.
    DWORD lastProgressTick;
    // The server does not implement SIZE: it is asked no more this session.
    int sizeUnanswered;

    // Closes without a word (OpenSession's fresh start, the tests).
    void Close() { engine.Close(); }
    // 1 while the control connection is up.
    int Alive() const { return engine.IsOpen(); }
};

extern FtpSession g_ftp;

// Refuses settings values too long for their fields (reported once with a
// box), dials where configured, and connects and logs in with the Timeout
// setting on every wait. 1 with sessionOpen 1; 0 after the failure was
// reported (the connection closed, a line dialled here hung up).
int OpenSession(HWND window);
// Says goodbye to the server of an open session (the user is asked about
// hanging up a line dialled here, unless the run is unattended). Always 1.
int CloseSession(HWND window);
// A progress notification of the session (the engine's FtpStatus numbers):
// the status line, and a transcript line with Debug.
void OnInternetStatus(DWORD status, const char* information);
// Words for `code`, the error a failed FTP call left: the server's reply when
// it refused the call; otherwise the system's text with the number in
// parentheses, saying so when the connection timed out or was lost. The text
// lives until the next call of either function.
const char* DescribeInternetError(DWORD code);
// The same, led by `subject` (a file or the step that failed) where the text
// is not the server's own reply.
const char* DescribeFailure(const char* subject, DWORD code);

// Waits ms milliseconds with the windows served: 0 when the user cancelled.
int WaitForMs(DWORD ms);

// The Timeout setting in seconds (its default when unset): how long a wait
// may go without progress.
int TimeoutSeconds();
// 1 when the session ended under the last failure: a timeout, a lost
// connection, a server that did not answer a Cancel. Loops stop trying then.
int SessionGone();

// A name as it goes on the wire: turned from the code page into UTF-8 where
// the server takes UTF-8 names, else as it is. Bounded: a name too long for
// the buffer is left empty, which the server is never sent (Ok() 0).
class WireName {
public:
    explicit WireName(const char* name);
    const char* c_str() const { return text_; }
    int Ok() const { return ok_; }

private:
    char text_[1024];
    int ok_;
};

// After a cut of the run's connection: the line that says so ("Connection
// lost: reason; reconnecting in N seconds (attempt n of m)"), the wait
// with the windows served (Cancel ends it), the dial-up line brought up
// again where Ras is set, and a new connection and login. The job
// directory and a lock the run held stay the run's (remote_dir.h).
enum ReconnectOutcome {
    RECONNECTED,
    RECONNECT_AGAIN,       // could not connect, as a cut line or a restarting server does: try again
    RECONNECT_FAILED,      // reported: no use trying again
    RECONNECT_CANCELLED    // the user's Cancel
};
ReconnectOutcome ReconnectAfterCut(HWND window, const char* reason, int attempt, int attempts);
// Why the last RECONNECT_AGAIN failed, in words.
const char* ReconnectFailureText();

// The server's control port.
enum { FTP_CONTROL_PORT = 21 };

#endif
