// The socket layer over Winsock 2. NetWait looks with a short select first;
// beyond that it uses WSAEventSelect for the one socket being waited on and
// MsgWaitForMultipleObjectsEx, so that a window message ends the wait and
// the caller can serve its windows; the selection is cancelled again before
// it returns (the socket stays non-blocking).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "net.h"

const NetSocket NET_NO_SOCKET = (NetSocket)INVALID_SOCKET;

namespace {

SOCKET Handle(NetSocket s) { return (SOCKET)s; }

NetResult Failed(int* error)
{
    if (error) *error = WSAGetLastError();
    return NET_FAILED;
}

int LastError() { return WSAGetLastError(); }

// Non-blocking, and every write goes out at once: commands are whole lines
// and blocks are large, so Nagle's wait for an acknowledgement would only
// hold up a transfer's last segment.
int SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    const BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// The one event object of the waits: the program waits on one socket at a
// time, on one thread.
WSAEVENT WaitEvent()
{
    static WSAEVENT event = WSA_INVALID_EVENT;
    if (event == WSA_INVALID_EVENT) event = WSACreateEvent();
    return event;
}

} // namespace

typedef int NetSockLen;
const int kNoAddress = WSAHOST_NOT_FOUND;
#include "net_address.inl"

int NetStartup(int* error)
{
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (error) *error = rc;
    return rc == 0;
}

void NetCleanup()
{
    WSACleanup();
}

NetSocket NetOpen(const NetAddress& forAddress, int* error)
{
    // Not inherited by programs this one starts: said at creation, which
    // costs no call of its own.
    SOCKET s = WSASocketA(Sa(forAddress)->sa_family, SOCK_STREAM, IPPROTO_TCP, NULL, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET || !SetNonBlocking(s)) {
        if (error) *error = WSAGetLastError();
        if (s != INVALID_SOCKET) closesocket(s);
        return NET_NO_SOCKET;
    }
    return (NetSocket)s;
}

NetResult NetConnectStart(NetSocket s, const NetAddress& to, int* error)
{
    if (connect(Handle(s), Sa(to), to.length) == 0) return NET_DONE;
    const int e = WSAGetLastError();
    // A connection on the same machine is usually made by now: one look
    // spares the wait and its calls.
    if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS) return NetConnectResult(s, error);
    if (error) *error = e;
    return NET_FAILED;
}

NetResult NetConnectResult(NetSocket s, int* error)
{
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Handle(s), &writable);
    FD_SET(Handle(s), &failed);
    timeval now = {0, 0};
    if (select(0, NULL, &writable, &failed, &now) == SOCKET_ERROR) return Failed(error);
    if (FD_ISSET(Handle(s), &failed)) {
        int soError = 0;
        int len = sizeof soError;
        getsockopt(Handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        if (error) *error = soError ? soError : WSAECONNREFUSED;
        return NET_FAILED;
    }
    return FD_ISSET(Handle(s), &writable) ? NET_DONE : NET_WOULD_BLOCK;
}

NetResult NetSend(NetSocket s, const void* data, size_t size, size_t* sent, int* error)
{
    *sent = 0;
    const int chunk = size > 0x40000000u ? 0x40000000 : (int)size;
    const int n = send(Handle(s), static_cast<const char*>(data), chunk, 0);
    if (n > 0) {
        *sent = (size_t)n;
        return NET_DONE;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return NET_WOULD_BLOCK;
    return Failed(error);
}

NetResult NetRecv(NetSocket s, void* data, size_t size, size_t* got, int* error)
{
    *got = 0;
    const int chunk = size > 0x40000000u ? 0x40000000 : (int)size;
    const int n = recv(Handle(s), static_cast<char*>(data), chunk, 0);
    if (n > 0) {
        *got = (size_t)n;
        return NET_DONE;
    }
    if (n == 0) return NET_CLOSED;
    if (WSAGetLastError() == WSAEWOULDBLOCK) return NET_WOULD_BLOCK;
    return Failed(error);
}

NetResult NetAccept(NetSocket listener, NetSocket* accepted, int* error)
{
    *accepted = NET_NO_SOCKET;
    SOCKET s = accept(Handle(listener), NULL, NULL);
    if (s != INVALID_SOCKET) {
        SetNonBlocking(s);
        SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
        *accepted = (NetSocket)s;
        return NET_DONE;
    }
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET) return NET_WOULD_BLOCK;
    if (error) *error = e;
    return NET_FAILED;
}

int NetShutdownSend(NetSocket s)
{
    return shutdown(Handle(s), SD_SEND) == 0;
}

void NetClose(NetSocket s)
{
    if (s != NET_NO_SOCKET) closesocket(Handle(s));
}

void NetCloseAbortive(NetSocket s)
{
    if (s == NET_NO_SOCKET) return;
    linger l;
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(Handle(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    closesocket(Handle(s));
}

void NetLimitSendQueue(NetSocket s, int bytes)
{
    if (s == NET_NO_SOCKET) return;
    setsockopt(Handle(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

namespace {

// A server's reply or the line's room usually comes within a few
// milliseconds: a plain select for that long costs one call where the event
// wait below costs several. Messages wait that long at most.
const unsigned kQuickWaitMs = 3;

NetWaitResult QuickWait(NetSocket s, int events, unsigned ms, int* error)
{
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & NET_WAIT_READ) FD_SET(Handle(s), &readable);
    if (events & NET_WAIT_WRITE) FD_SET(Handle(s), &writable);
    FD_SET(Handle(s), &failed);
    timeval wait = {0, (long)ms * 1000};
    const int n = select(0, &readable, &writable, &failed, &wait);
    if (n == SOCKET_ERROR) {
        if (error) *error = WSAGetLastError();
        return NET_WAIT_FAILED;
    }
    return n > 0 ? NET_WAIT_READY : NET_WAIT_TIMEOUT;
}

} // namespace

NetWaitResult NetWait(NetSocket s, int events, unsigned ms, int* error)
{
    if (events & (NET_WAIT_READ | NET_WAIT_WRITE)) {
        const unsigned quick = ms < kQuickWaitMs ? ms : kQuickWaitMs;
        const NetWaitResult r = QuickWait(s, events, quick, error);
        if (r != NET_WAIT_TIMEOUT || quick == ms) return r;
        ms -= quick;
    }
    WSAEVENT event = WaitEvent();
    if (event == WSA_INVALID_EVENT) {
        if (error) *error = WSAGetLastError();
        return NET_WAIT_FAILED;
    }
    long mask = FD_CLOSE;
    if (events & NET_WAIT_READ) mask |= FD_READ | FD_ACCEPT;
    if (events & NET_WAIT_WRITE) mask |= FD_WRITE | FD_CONNECT;
    // Selecting records what is already true (data waiting, room to send),
    // so a readiness that came before the wait is not missed.
    if (WSAEventSelect(Handle(s), event, mask) != 0) {
        if (error) *error = WSAGetLastError();
        return NET_WAIT_FAILED;
    }
    const DWORD r = (events & NET_WAIT_MESSAGES)
                        ? MsgWaitForMultipleObjectsEx(1, &event, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                        : WaitForSingleObject(event, ms);
    const DWORD lastError = GetLastError();
    WSAEventSelect(Handle(s), NULL, 0);
    WSAResetEvent(event);
    switch (r) {
    case WAIT_OBJECT_0: return NET_WAIT_READY;
    case WAIT_OBJECT_0 + 1: return NET_WAIT_MESSAGE;
    case WAIT_TIMEOUT: return NET_WAIT_TIMEOUT;
    default:
        if (error) *error = (int)lastError;
        return NET_WAIT_FAILED;
    }
}

uint64_t NetNowMs()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    const uint64_t f = (uint64_t)frequency.QuadPart, c = (uint64_t)count.QuadPart;
    return c / f * 1000u + c % f * 1000u / f;
}

NetErrorKind NetClassifyError(int error)
{
    switch (error) {
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEADDRNOTAVAIL:
        return NET_ERROR_REFUSED;
    case WSAECONNRESET:
        return NET_ERROR_RESET;
    case WSAECONNABORTED:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return NET_ERROR_ABORTED;
    case WSAETIMEDOUT:
        return NET_ERROR_TIMED_OUT;
    default:
        return NET_ERROR_OTHER;
    }
}
