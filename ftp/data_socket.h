// The data connection of the transfer in progress, where the platform's FTP
// layer needs help to keep it bounded (data_socket_win.cpp says where and
// why). Every function is called on the interface thread while no FTP call
// is running, but TakeDataConnection, BoundUnsentBytes and
// LetGoDataConnection, which the worker also calls in a stretch's own steps
// between its WinINet calls (inet_call.h) while the interface thread waits
// for it and gives nothing up; on a platform that needs no help each does
// nothing.
#ifndef VARNEL_FTP_DATA_SOCKET_H
#define VARNEL_FTP_DATA_SOCKET_H
#include <windows.h>

// The numeric address the FTP layer resolved the server's name to (the
// status information of its "name resolved" notification).
void NoteServerAddress(const char* address);
// Right after a remote file was opened: its data connection is found among
// the session's own sockets; a send's write (a receive's read) on it that
// moves nothing for stallMs fails, a send's unsent bytes are bounded to
// unsentBytes (BoundUnsentBytes) and a receive's socket buffer is made large
// enough for its largest blocks.
void TakeDataConnection(int sending, DWORD stallMs, DWORD unsentBytes);
// Between two writes: at most `bytes` written and not yet taken by the line.
void BoundUnsentBytes(DWORD bytes);
// After Cancel: the close drops the unsent bytes instead of sending them.
void DropUnsentOnClose();
// A call on the data connection is being given up: it is shut down, so that
// a send or receive still blocked on it ends, before its handle is closed.
void ShutDownDataConnection();
// Before the remote file is closed (the FTP layer then closes the socket).
void LetGoDataConnection();
// How many sockets the transfer in progress holds as its data connection (0
// on a platform that needs no help).
int DataConnectionsTaken();

#endif
