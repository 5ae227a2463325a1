// The stall watchdog of the FTP session. WinINet's timeout options bound its
// calls on Windows, but not every WinINet honours them on the data connection
// (Wine's blocks for good on a data connection that stops moving). A thread
// of its own therefore watches the one network call in progress; when it has
// not returned within the Timeout setting, the watchdog shuts the session's
// connections down, which makes the stalled call, and every later call on
// that connection, fail at once.
// Winsock's header goes before the one of windows.h that session.h includes.
#include <winsock2.h>

#include "session.h"

#include "../core/settings_record.h"

namespace {

const DWORD kPollMs = 200;
const DWORD kMsPerSecond = 1000;
// Socket handles are small handle values, multiples of four.
const UINT_PTR kFirstSocket = 4, kLastSocket = 0x10000, kSocketStep = 4;

// Shared with the watchdog thread: the tick at which the watched call began
// and whether one is in progress; whether the watchdog ended the connection.
volatile LONG s_callStart;
volatile LONG s_watching;
volatile LONG s_fired;
HANDLE s_thread;

typedef int (WSAAPI* GetSockOptFn)(SOCKET, int, int, char*, int*);
typedef int (WSAAPI* GetPeerNameFn)(SOCKET, struct sockaddr*, int*);
typedef int (WSAAPI* ShutdownFn)(SOCKET, int);

// Shuts down every connected stream socket of the process: they are the FTP
// session's (control and data connection), the only ones this program opens.
// The handles stay WinINet's to close.
void ShutDownSessionSockets()
{
    // Winsock is loaded already (WinINet uses it); this only finds it.
    HMODULE winsock = GetModuleHandleA("ws2_32.dll");
    if (!winsock) return;
    GetSockOptFn getOption = (GetSockOptFn)(void*)GetProcAddress(winsock, "getsockopt");
    GetPeerNameFn getPeer = (GetPeerNameFn)(void*)GetProcAddress(winsock, "getpeername");
    ShutdownFn shut = (ShutdownFn)(void*)GetProcAddress(winsock, "shutdown");
    if (!getOption || !getPeer || !shut) return;
    for (UINT_PTR s = kFirstSocket; s < kLastSocket; s += kSocketStep) {
        int type = 0;
        int length = sizeof type;
        if (getOption((SOCKET)s, SOL_SOCKET, SO_TYPE, (char*)&type, &length) != 0) continue;
        if (type != SOCK_STREAM) continue;
        struct sockaddr_storage peer;
        int peerLength = sizeof peer;
        if (getPeer((SOCKET)s, (struct sockaddr*)&peer, &peerLength) != 0) continue;
        shut((SOCKET)s, SD_BOTH);
    }
}

DWORD WINAPI WatchdogThread(LPVOID)
{
    for (;;) {
        Sleep(kPollMs);
        if (!InterlockedCompareExchange(&s_watching, 0, 0)) continue;
        int seconds = g_settings.Timeout > 0 ? g_settings.Timeout : TIMEOUT_DEFAULT_SECONDS;
        DWORD started = (DWORD)InterlockedCompareExchange(&s_callStart, 0, 0);
        if (GetTickCount() - started < (DWORD)seconds * kMsPerSecond) continue;
        if (InterlockedExchange(&s_fired, 1) == 0) ShutDownSessionSockets();
    }
}

} // namespace

WatchedCall::WatchedCall()
{
    if (!s_thread) {
        DWORD id = 0;
        s_thread = CreateThread(NULL, 0, WatchdogThread, NULL, 0, &id);
    }
    InterlockedExchange(&s_callStart, (LONG)GetTickCount());
    InterlockedExchange(&s_watching, 1);
}

WatchedCall::~WatchedCall()
{
    InterlockedExchange(&s_watching, 0);
}

int ConnectionTimedOut()
{
    return InterlockedCompareExchange(&s_fired, 0, 0) != 0;
}

void ResetStallWatch()
{
    InterlockedExchange(&s_fired, 0);
}
