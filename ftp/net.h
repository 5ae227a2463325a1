// The socket layer under the FTP engine: thin, one implementation per
// platform (net_win.cpp over Winsock 2, net_posix.cpp over POSIX sockets for
// the native build). Every socket is a non-blocking TCP socket; a call that
// cannot go on at once says NET_WOULD_BLOCK, and NetWait waits for it. Error
// values are the system's own (WSAGetLastError, errno, getaddrinfo's).
#ifndef VARNEL_FTP_NET_H
#define VARNEL_FTP_NET_H

#include <stddef.h>
#include <stdint.h>

// A socket handle (a Winsock SOCKET or a POSIX descriptor).
typedef uintptr_t NetSocket;
extern const NetSocket NET_NO_SOCKET;

// An IPv4 or IPv6 address and port (a sockaddr_storage inside).
struct NetAddress {
    union {
        unsigned char bytes[128];
        uint64_t align;
    } storage;
    int length;
};

enum NetFamily { NET_FAMILY_NONE = 0, NET_FAMILY_IPV4 = 4, NET_FAMILY_IPV6 = 6 };

enum NetResult { NET_DONE, NET_WOULD_BLOCK, NET_CLOSED, NET_FAILED };

// What a failed call's system error means for the caller.
enum NetErrorKind {
    NET_ERROR_OTHER,
    NET_ERROR_REFUSED,       // nobody listens, or the host or network cannot be reached
    NET_ERROR_RESET,         // the peer reset the connection
    NET_ERROR_ABORTED,       // the connection was aborted or went down on this side
    NET_ERROR_TIMED_OUT
};

// Winsock's start-up and clean-up (counted; nothing on POSIX). 1 when ready.
int NetStartup(int* error);
void NetCleanup();

enum { NET_MAX_ADDRESSES = 8 };
struct NetAddressList {
    int count;
    NetAddress address[NET_MAX_ADDRESSES];
};
// getaddrinfo for a TCP connection to host:port, IPv6 and IPv4 (AF_UNSPEC),
// in the resolver's order. 1 with at least one address; 0 with *error set.
int NetResolve(const char* host, unsigned port, NetAddressList* list, int* error);

NetFamily NetAddressFamily(const NetAddress& address);
unsigned NetAddressPort(const NetAddress& address);
void NetSetAddressPort(NetAddress* address, unsigned port);
// The numeric host ("127.0.0.1", "::1"), cut to size - 1; 0 on failure.
int NetAddressText(const NetAddress& address, char* out, size_t size);
// An IPv4 address's four bytes; 0 for another family.
int NetAddressIpv4(const NetAddress& address, unsigned char out[4]);
int NetMakeIpv4(const unsigned char bytes[4], unsigned port, NetAddress* out);
// The same host: family and address alike, the ports aside.
int NetSameHost(const NetAddress& a, const NetAddress& b);

// A new non-blocking TCP socket of the address's family.
NetSocket NetOpen(const NetAddress& forAddress, int* error);
// Starts a connect: DONE when connected at once, WOULD_BLOCK while it goes on
// (wait for NET_WAIT_WRITE, then NetConnectResult), FAILED.
NetResult NetConnectStart(NetSocket s, const NetAddress& to, int* error);
// After the wait: DONE connected, WOULD_BLOCK still going on, FAILED.
NetResult NetConnectResult(NetSocket s, int* error);

// Sends what the line takes now: DONE with *sent > 0, WOULD_BLOCK, FAILED.
NetResult NetSend(NetSocket s, const void* data, size_t size, size_t* sent, int* error);
// Receives what arrived: DONE with *got > 0, WOULD_BLOCK, CLOSED (the peer
// ended its side), FAILED.
NetResult NetRecv(NetSocket s, void* data, size_t size, size_t* got, int* error);

// Listens on `local` with the system's choice of port (active mode).
NetSocket NetListen(const NetAddress& local, int* error);
// DONE with *accepted (non-blocking like the listener), WOULD_BLOCK, FAILED.
NetResult NetAccept(NetSocket listener, NetSocket* accepted, int* error);

int NetLocalAddress(NetSocket s, NetAddress* out);
int NetPeerAddress(NetSocket s, NetAddress* out);

// Ends the sending side (the peer reads the end of the data).
int NetShutdownSend(NetSocket s);
void NetClose(NetSocket s);
// Closes with a reset: nothing unsent is sent (linger 0).
void NetCloseAbortive(NetSocket s);
// Bounds what the system holds of a socket's sent bytes: what it holds has
// not reached the peer, and a wait that ends on progress must see the line's
// pace, not the buffer's.
void NetLimitSendQueue(NetSocket s, int bytes);

enum {
    NET_WAIT_READ = 1,
    NET_WAIT_WRITE = 2,
    // Also end when a window message waits for the thread (Windows; only
    // for a caller that then takes it, or the wait would end at once again).
    NET_WAIT_MESSAGES = 4
};
enum NetWaitResult {
    NET_WAIT_READY,      // the socket may be ready: try the call again
    NET_WAIT_TIMEOUT,
    NET_WAIT_MESSAGE,    // a window message is waiting (Windows only)
    NET_WAIT_FAILED
};
// Waits until s is ready for `events`, or `ms` passed, or (with
// NET_WAIT_MESSAGES, on Windows) a window message is waiting. The socket
// stays non-blocking.
NetWaitResult NetWait(NetSocket s, int events, unsigned ms, int* error);

// Monotonic milliseconds.
uint64_t NetNowMs();

NetErrorKind NetClassifyError(int error);

#endif
