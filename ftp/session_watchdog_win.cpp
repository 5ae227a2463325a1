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
typedef int (WSAAPI* SetSockOptFn)(SOCKET, int, int, const char*, int);
typedef int (WSAAPI* GetPeerNameFn)(SOCKET, struct sockaddr*, int*);
typedef int (WSAAPI* ShutdownFn)(SOCKET, int);
typedef u_short (WSAAPI* NetToHostFn)(u_short);

// The Winsock functions used on WinINet's sockets. Winsock is loaded already
// (WinINet uses it); this only finds it.
struct Winsock {
    GetSockOptFn getOption;
    SetSockOptFn setOption;
    GetPeerNameFn getPeer;
    ShutdownFn shut;
    NetToHostFn toHost;

    Winsock()
    {
        HMODULE module = GetModuleHandleA("ws2_32.dll");
        getOption = module ? (GetSockOptFn)(void*)GetProcAddress(module, "getsockopt") : NULL;
        setOption = module ? (SetSockOptFn)(void*)GetProcAddress(module, "setsockopt") : NULL;
        getPeer = module ? (GetPeerNameFn)(void*)GetProcAddress(module, "getpeername") : NULL;
        shut = module ? (ShutdownFn)(void*)GetProcAddress(module, "shutdown") : NULL;
        toHost = module ? (NetToHostFn)(void*)GetProcAddress(module, "ntohs") : NULL;
    }
    bool usable() const { return getOption && setOption && getPeer && shut && toHost; }
};

enum SocketRole { ANY_CONNECTION, DATA_CONNECTION };

// Calls act on every connected stream socket of the process: they are the
// FTP session's (control and data connection), the only ones this program
// opens. The data connection is the one whose peer port is not the control
// port.
template <typename Act>
void ForEachSessionSocket(const Winsock& ws, SocketRole role, Act act)
{
    for (UINT_PTR s = kFirstSocket; s < kLastSocket; s += kSocketStep) {
        int type = 0;
        int length = sizeof type;
        if (ws.getOption((SOCKET)s, SOL_SOCKET, SO_TYPE, (char*)&type, &length) != 0) continue;
        if (type != SOCK_STREAM) continue;
        struct sockaddr_in peer;
        int peerLength = sizeof peer;
        if (ws.getPeer((SOCKET)s, (struct sockaddr*)&peer, &peerLength) != 0) continue;
        if (role == DATA_CONNECTION &&
            (peer.sin_family != AF_INET || ws.toHost(peer.sin_port) == FTP_CONTROL_PORT))
            continue;
        act((SOCKET)s);
    }
}

// The handles stay WinINet's to close.
void ShutDownSessionSockets()
{
    Winsock ws;
    if (!ws.usable()) return;
    ForEachSessionSocket(ws, ANY_CONNECTION, [&](SOCKET s) { ws.shut(s, SD_BOTH); });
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

void AbortDataConnection()
{
    Winsock ws;
    if (!ws.usable()) return;
    ForEachSessionSocket(ws, DATA_CONNECTION, [&](SOCKET s) {
        // WinINet's close of it is then a reset: the bytes still queued are
        // dropped instead of trickling out first. The socket stays WinINet's.
        struct linger drop = {1, 0};
        ws.setOption(s, SOL_SOCKET, SO_LINGER, (const char*)&drop, sizeof drop);
    });
}

void ResetStallWatch()
{
    InterlockedExchange(&s_fired, 0);
}
