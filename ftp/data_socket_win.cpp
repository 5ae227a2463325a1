// A workaround for Wine's WinINet, in this one file. On Windows a stalled
// WinINet call ends when its handle is closed from another thread
// (documented), and the timeout options bound its data connection; the
// session's calls rely on that (inet_call_win.cpp). Wine 8's FTP code reads
// and writes the data connection with plain blocking socket calls that
// ignore those options, does not end them when the handle is closed (the
// handle's object lives until the call returns), and gives the socket a send
// buffer of megabytes, so that a send's block loop ends long before the
// server has the bytes and the close then waits out Wine's fixed reply wait.
// Shutting the socket down did not end a receive already blocked (the
// earlier watchdog relied on that, and a stalled receive hung on), and
// CancelSynchronousIo cannot reach it: Wine cancels only the waits of
// handles opened for synchronous I/O, and its sockets are overlapped. What
// works is set before the call: SO_RCVTIMEO and SO_SNDTIMEO, which Wine
// applies to each blocking receive and send, and SO_SNDBUF, which bounds what
// the connection holds unsent (and SO_RCVBUF, which lets a receive's reads
// take a fast line's data in large pieces). A call given up (Cancel in a stall) gets its
// socket shut down as well: a send blocked on it then ends, and the process
// can end without waiting for it. (A silent control connection needs
// nothing here: Wine's own reply wait ends within 30 s, and the interface
// thread has given the call up after the Timeout setting already.)
//
// It acts only under Wine and only on the session's own data connection:
// the sockets of this process (the system's handle list) whose peer is the
// server's known address on a port other than the control port, looked up
// right after the remote file was opened and used until it is closed. WinINet
// closes the socket only when the remote file's handle is gone, and that
// handle is closed only after the last use here, so the socket found is the
// one acted on. Probing a handle is a round trip to the server under Wine and
// the process holds dozens, so once the first data connection is found only
// handles of its object type and access are probed (the platform's sockets
// are all made alike); a look that finds none that way probes every handle
// again.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "data_socket.h"

#include <stdlib.h>

#include "session.h"
#include "transfer_rules.h"

namespace {

typedef LONG(WINAPI* QueryInformationFn)(ULONG, PVOID, ULONG, PULONG);
typedef int(WSAAPI* GetSockOptFn)(SOCKET, int, int, char*, int*);
typedef int(WSAAPI* SetSockOptFn)(SOCKET, int, int, const char*, int);
typedef int(WSAAPI* GetPeerNameFn)(SOCKET, struct sockaddr*, int*);
typedef int(WSAAPI* ShutdownFn)(SOCKET, int);
typedef int(WSAAPI* GetNameInfoFn)(const struct sockaddr*, socklen_t, char*, DWORD, char*, DWORD, int);

const ULONG kSystemHandleInformation = 16;
const LONG kInfoLengthMismatch = (LONG)0xC0000004L;
const ULONG kFirstListSize = 64 * 1024, kLastListSize = 16 * 1024 * 1024;
// A receive's socket buffer: left to itself, the data connection under Wine
// hands over about 93 KiB per read on a fast line and the loop moves about
// half of what a plain loop does; this much keeps a 1 MiB read fed. Kernel
// memory of the one connection, for the transfer only.
const int kReceiveBufferBytes = 4 * 1024 * 1024;
enum { MAX_DATA_SOCKETS = 2, ADDRESS_TEXT = 64 };

// The system's handle list, as the platform gives it.
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

struct Platform {
    int known;
    int wine;
    QueryInformationFn query;
    GetSockOptFn getOption;
    SetSockOptFn setOption;
    GetPeerNameFn getPeer;
    GetNameInfoFn nameInfo;
    ShutdownFn shut;
};
Platform s_platform;
char s_server[ADDRESS_TEXT];
SOCKET s_data[MAX_DATA_SOCKETS];
int s_dataCount;
// The handle list's object type and access of the first data connection
// found.
int s_socketTypeKnown;
BYTE s_socketType;
ULONG s_socketAccess;

const Platform& Look()
{
    if (s_platform.known) return s_platform;
    s_platform.known = 1;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE ws = GetModuleHandleA("ws2_32.dll");
    if (!ntdll || !ws || !GetProcAddress(ntdll, "wine_get_version")) return s_platform;
    s_platform.query = (QueryInformationFn)(void*)GetProcAddress(ntdll, "NtQuerySystemInformation");
    s_platform.getOption = (GetSockOptFn)(void*)GetProcAddress(ws, "getsockopt");
    s_platform.setOption = (SetSockOptFn)(void*)GetProcAddress(ws, "setsockopt");
    s_platform.getPeer = (GetPeerNameFn)(void*)GetProcAddress(ws, "getpeername");
    s_platform.nameInfo = (GetNameInfoFn)(void*)GetProcAddress(ws, "getnameinfo");
    s_platform.shut = (ShutdownFn)(void*)GetProcAddress(ws, "shutdown");
    s_platform.wine = s_platform.shut && s_platform.query && s_platform.getOption && s_platform.setOption &&
                      s_platform.getPeer && s_platform.nameInfo;
    return s_platform;
}

// Whether `s` is a connected stream socket to the server on a port other
// than the control port.
int IsDataConnection(const Platform& p, SOCKET s)
{
    int type = 0, length = sizeof type;
    if (p.getOption(s, SOL_SOCKET, SO_TYPE, (char*)&type, &length) != 0 || type != SOCK_STREAM)
        return 0;
    struct sockaddr_storage peer;
    int peerLength = sizeof peer;
    if (p.getPeer(s, (struct sockaddr*)&peer, &peerLength) != 0) return 0;
    char host[ADDRESS_TEXT], port[16];
    if (p.nameInfo((struct sockaddr*)&peer, peerLength, host, sizeof host, port, sizeof port,
                   NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return 0;
    return lstrcmpA(host, s_server) == 0 && atoi(port) != FTP_CONTROL_PORT;
}

// The data connections among this process's entries of `list`; with
// `socketsOnly`, among those of the known socket type and access.
void TakeFromList(const Platform& p, const HandleList* list, ULONG count, int socketsOnly)
{
    DWORD self = GetCurrentProcessId();
    for (ULONG i = 0; i < count && s_dataCount < MAX_DATA_SOCKETS; ++i) {
        const HandleEntry& e = list->entries[i];
        if (e.ownerPid != self) continue;
        if (socketsOnly && (e.objectType != s_socketType || e.access != s_socketAccess)) continue;
        if (!IsDataConnection(p, (SOCKET)e.value)) continue;
        s_data[s_dataCount++] = (SOCKET)e.value;
        s_socketType = e.objectType;
        s_socketAccess = e.access;
        s_socketTypeKnown = 1;
    }
}

void FindDataConnections(const Platform& p)
{
    s_dataCount = 0;
    ULONG size = kFirstListSize;
    for (;;) {
        HandleList* list = static_cast<HandleList*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (!list) return;
        ULONG needed = 0;
        LONG status = p.query(kSystemHandleInformation, list, size, &needed);
        if (status == kInfoLengthMismatch && size < kLastListSize) {
            HeapFree(GetProcessHeap(), 0, list);
            size *= 2;
            continue;
        }
        if (status >= 0) {
            ULONG room = (size - sizeof(ULONG)) / sizeof(HandleEntry);
            ULONG count = list->count < room ? list->count : room;
            if (s_socketTypeKnown) TakeFromList(p, list, count, 1);
            if (s_dataCount == 0) TakeFromList(p, list, count, 0);
        }
        HeapFree(GetProcessHeap(), 0, list);
        return;
    }
}

void SetOnData(int option, const void* value, int length)
{
    const Platform& p = Look();
    for (int i = 0; i < s_dataCount; ++i)
        p.setOption(s_data[i], SOL_SOCKET, option, (const char*)value, length);
}

} // namespace

void NoteServerAddress(const char* address)
{
    lstrcpynA(s_server, address ? address : "", sizeof s_server);
}

void TakeDataConnection(int sending, DWORD stallMs, DWORD unsentBytes)
{
    s_dataCount = 0;
    const Platform& p = Look();
    if (!p.wine || !s_server[0]) return;
    FindDataConnections(p);
    // A send only writes on its data connection and a receive only reads:
    // each option set is a round trip to the server, so only the one used.
    DWORD ms = stallMs;
    SetOnData(sending ? SO_SNDTIMEO : SO_RCVTIMEO, &ms, sizeof ms);
    if (sending) {
        BoundUnsentBytes(unsentBytes);
    } else {
        int size = kReceiveBufferBytes;
        SetOnData(SO_RCVBUF, &size, sizeof size);
    }
}

void BoundUnsentBytes(DWORD bytes)
{
    int size = (int)bytes;
    SetOnData(SO_SNDBUF, &size, sizeof size);
}

void DropUnsentOnClose()
{
    struct linger drop = {1, 0};
    SetOnData(SO_LINGER, &drop, sizeof drop);
}

void ShutDownDataConnection()
{
    const Platform& p = Look();
    for (int i = 0; i < s_dataCount; ++i) p.shut(s_data[i], SD_BOTH);
    s_dataCount = 0;
}

void LetGoDataConnection()
{
    s_dataCount = 0;
}

int DataConnectionsTaken()
{
    return s_dataCount;
}
