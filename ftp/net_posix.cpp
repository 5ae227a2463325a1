// The socket layer over POSIX sockets, for the native build and its tests.
#include "net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

const NetSocket NET_NO_SOCKET = (NetSocket)-1;

namespace {

int Handle(NetSocket s) { return (int)(intptr_t)s; }

// Non-blocking, and every write goes out at once: commands are whole lines
// and blocks are large, so Nagle's wait for an acknowledgement would only
// hold up a transfer's last segment.
int SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

NetResult Failed(int* error)
{
    if (error) *error = errno;
    return NET_FAILED;
}

int LastError() { return errno; }

int WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

} // namespace

typedef socklen_t NetSockLen;
const int kNoAddress = EAI_NONAME;
#include "net_address.inl"

int NetStartup(int* error)
{
    if (error) *error = 0;
    return 1;
}

void NetCleanup() {}

NetSocket NetOpen(const NetAddress& forAddress, int* error)
{
    const int fd = socket(Sa(forAddress)->sa_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0 || !SetNonBlocking(fd)) {
        if (error) *error = errno;
        if (fd >= 0) close(fd);
        return NET_NO_SOCKET;
    }
    return (NetSocket)fd;
}

NetResult NetConnectStart(NetSocket s, const NetAddress& to, int* error)
{
    if (connect(Handle(s), Sa(to), (socklen_t)to.length) == 0) return NET_DONE;
    // A connection on the same machine is usually made by now: one look
    // spares the wait.
    if (errno == EINPROGRESS || errno == EINTR) return NetConnectResult(s, error);
    return Failed(error);
}

NetResult NetConnectResult(NetSocket s, int* error)
{
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(Handle(s), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return Failed(error);
    if (soError != 0) {
        if (error) *error = soError;
        return NET_FAILED;
    }
    sockaddr_storage peer;
    socklen_t peerLen = sizeof peer;
    if (getpeername(Handle(s), reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) return NET_DONE;
    return errno == ENOTCONN ? NET_WOULD_BLOCK : Failed(error);
}

NetResult NetSend(NetSocket s, const void* data, size_t size, size_t* sent, int* error)
{
    *sent = 0;
    const ssize_t n = send(Handle(s), data, size, MSG_NOSIGNAL);
    if (n > 0) {
        *sent = (size_t)n;
        return NET_DONE;
    }
    if (n < 0 && WouldBlock(errno)) return NET_WOULD_BLOCK;
    return Failed(error);
}

NetResult NetRecv(NetSocket s, void* data, size_t size, size_t* got, int* error)
{
    *got = 0;
    const ssize_t n = recv(Handle(s), data, size, 0);
    if (n > 0) {
        *got = (size_t)n;
        return NET_DONE;
    }
    if (n == 0) return NET_CLOSED;
    if (WouldBlock(errno)) return NET_WOULD_BLOCK;
    return Failed(error);
}

NetResult NetAccept(NetSocket listener, NetSocket* accepted, int* error)
{
    *accepted = NET_NO_SOCKET;
    const int fd = accept4(Handle(listener), NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        SetNonBlocking(fd);
        *accepted = (NetSocket)fd;
        return NET_DONE;
    }
    if (WouldBlock(errno) || errno == ECONNABORTED) return NET_WOULD_BLOCK;
    return Failed(error);
}

int NetShutdownSend(NetSocket s)
{
    return shutdown(Handle(s), SHUT_WR) == 0;
}

void NetClose(NetSocket s)
{
    if (s != NET_NO_SOCKET) close(Handle(s));
}

void NetCloseAbortive(NetSocket s)
{
    if (s == NET_NO_SOCKET) return;
    linger l;
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(Handle(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(Handle(s));
}

void NetLimitSendQueue(NetSocket s, int bytes)
{
    if (s == NET_NO_SOCKET) return;
    setsockopt(Handle(s), SOL_SOCKET, SO_SNDBUF, (&bytes), sizeof bytes);
}

NetWaitResult NetWait(NetSocket s, int events, unsigned ms, int* error)
{
    pollfd p;
    p.fd = Handle(s);
    p.events = (short)(((events & NET_WAIT_READ) ? POLLIN : 0) | ((events & NET_WAIT_WRITE) ? POLLOUT : 0));
    p.revents = 0;
    const int n = poll(&p, 1, ms > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)ms);
    if (n > 0) return NET_WAIT_READY;
    if (n == 0) return NET_WAIT_TIMEOUT;
    if (errno == EINTR) return NET_WAIT_TIMEOUT;
    if (error) *error = errno;
    return NET_WAIT_FAILED;
}

uint64_t NetNowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000u + (uint64_t)(t.tv_nsec / 1000000);
}

NetErrorKind NetClassifyError(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EADDRNOTAVAIL:
        return NET_ERROR_REFUSED;
    case ECONNRESET:
    case EPIPE:
        return NET_ERROR_RESET;
    case ECONNABORTED:
    case ENETDOWN:
    case ENETRESET:
    case ENOTCONN:
    case ESHUTDOWN:
        return NET_ERROR_ABORTED;
    case ETIMEDOUT:
        return NET_ERROR_TIMED_OUT;
    default:
        return NET_ERROR_OTHER;
    }
}
