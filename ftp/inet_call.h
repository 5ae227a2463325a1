// The blocking WinINet calls of the FTP session. Each runs on a worker
// thread while the calling (user-interface) thread waits with its windows
// served, so that the interface lives and Cancel is seen during every call.
// A call with no result within the Timeout setting (or one the user
// cancelled and that does not end at once) is abandoned: its handle is
// closed, the session counts as dead from then on, and every later call of
// the session fails at once with the timeout's code, making no server call
// that would only wait again. A cancelled transfer whose remote file is open
// (its close, or a block stuck on the line) is the one exception: it goes
// on without a waiter (CallCloseFile).
//
// After each call, GetLastError on the calling thread holds the call's own
// error and LastCallReply the server's reply that call got; both are taken
// on the worker right after the call (WinINet keeps them per thread).
#ifndef VARNEL_FTP_INET_CALL_H
#define VARNEL_FTP_INET_CALL_H
#include <windows.h>
#include <wininet.h>

// A new session: the dead state of the last one is forgotten.
void StartSessionCalls();
// The Timeout setting in seconds (its default when unset): how long a call
// may go without progress.
int TimeoutSeconds();
// 1 once a call of this session timed out (or the platform said it did).
int SessionTimedOut();
// The seconds a timed-out call of this session waited: the Timeout setting
// when this program gave up, less when the platform gave up first.
int TimedOutSeconds();
// 1 once a call of this session was abandoned after the user's Cancel.
int SessionCancelled();

// The server's reply to the last call, NUL-terminated (empty when the call
// got none, timed out or was abandoned); *length gets its length.
const char* LastCallReply(DWORD* length);

// The one buffer of a block loop: the worker may still hold it after an
// abandoned call, so it is freed by whichever side lets go of it last.
struct BlockBuffer;
BlockBuffer* NewBlockBuffer(DWORD size);
char* BlockBytes(BlockBuffer* buffer);
void ReleaseBlockBuffer(BlockBuffer* buffer);

// The calls. Those on a remote file take its handle by address: when the
// call had to be abandoned the handle was closed here, and *file is null.
BOOL CallConnect(HINTERNET internet, const char* host, INTERNET_PORT port, const char* user,
                 const char* password, DWORD flags, DWORD_PTR context, HINTERNET* session);
BOOL CallCommand(const char* command);
BOOL CallSetDirectory(const char* name);
BOOL CallMakeDirectory(const char* name);
BOOL CallRemoveDirectory(const char* name);
BOOL CallGetFile(const char* remote, const char* local, DWORD type);
BOOL CallPutFile(const char* local, const char* remote, DWORD type);
BOOL CallRename(const char* from, const char* to);
BOOL CallDelete(const char* name);
// The server's listing of one name: TRUE with *found 1 when it holds exactly
// that name, 0 when it holds none (an empty listing); FALSE when the server
// gave no listing (its reply says why).
BOOL CallFindName(const char* name, int* found);
BOOL CallOpenFile(const char* name, DWORD access, HINTERNET* file);
BOOL CallRead(HINTERNET* file, BlockBuffer* buffer, DWORD size, DWORD* got);
BOOL CallWrite(HINTERNET* file, BlockBuffer* buffer, DWORD size, DWORD* written);

// A stretch of one transfer's blocks, moved by the worker in one hand-over:
// one call per block would cost two thread switches each, which on a fast
// line cost more than the block itself. The stretch goes on until a
// progress refresh is due (after refreshTick, as ProgressRefreshDue says;
// always one block at least), the user cancels, the file ends or a step
// fails. Block sizes and a send's unsent bound follow the line
// (transfer_rules.h); a Timeout counts from the last block that moved.
enum StretchFailure { STRETCH_OK, STRETCH_LOCAL_FAILED, STRETCH_REMOTE_FAILED };
struct BlockStretch {
    HANDLE local;          // read for a send, written for a receive
    int sending;
    DWORD total;           // a send's file size
    DWORD done;            // bytes over the data connection so far
    DWORD blockSize;
    DWORD unsent;          // a send's bound on what the line has not taken
    LARGE_INTEGER start;   // when the send began, for its measured rate
    DWORD refreshTick;     // the tick of the last progress refresh
    // A send whose stretch reaches the file's end with nothing failed and no
    // Cancel closes the remote file there as well (CallCloseFile's work),
    // saving the close its own hand-over: a list's small files take one
    // stretch each.
    int closeAtEnd;
    // Results:
    int ended;             // a receive read the end of the file
    StretchFailure failed; // which side failed; GetLastError says how
    int closed;            // the remote file was closed (*file is null), and
    DWORD closeError;      // the close's error; LastCallReply is its final reply
    int opened;            // CallOpenAndStretch: the remote file was opened
};
// 1 when no step failed; *stretch then holds the new counts and sizes.
BOOL CallStretch(HINTERNET* file, BlockBuffer* buffer, BlockStretch* stretch);
// A send's first stretch with the open of its remote file `name` before
// it, in one hand-over: a small file of a list then takes one. The data
// connection is taken (TakeDataConnection, with stallMs and the stretch's
// unsent bound) between the open and the first block, and the send's clock
// (stretch->start) starts there. *file is the opened file (null when the
// open failed: stretch->opened is 0, GetLastError and LastCallReply say
// why, as after CallOpenFile).
BOOL CallOpenAndStretch(const char* name, DWORD stallMs, HINTERNET* file, BlockBuffer* buffer,
                        BlockStretch* stretch);
// Counts the sessions started, so that what one measured is not taken for
// another's.
DWORD SessionNumber();
// Closes the remote file, waiting for the server's final reply; *file is
// null afterwards in every case. After the user's Cancel the wait is only
// the Cancel's grace: the close then goes on on the worker with nobody
// waiting (the call fails as cancelled), so that the Cancel is answered at
// once while the session stays alive behind it (CloseGoesOn).
BOOL CallCloseFile(HINTERNET* file);

// A close going on after a Cancel: the server answers it only once it has
// taken in what was already on its way, which a deep queue makes seconds.
// The next call of the session waits for it first.
int CloseGoesOn();
// Has the worker remove the directory `name` (the send's lock) right after
// that close has got its final reply, with nobody waiting: 1 when taken on;
// 0 when there is no such close (it may have ended just now), and the
// caller removes it as usual.
int RemoveDirectoryAfterClose(const char* name);
// Waits for that close and the removal asked for after it, with the windows
// served, until they end; with no answer for the Timeout, or on a Cancel
// clicked during the wait, the session is given up. Then what became of the
// removal, once: REMOVED; NOT_REMOVED with *error its code (LastCallReply
// holds the server's answer when it gave one); NONE when none was asked for.
enum AfterClose { AFTER_CLOSE_NONE, AFTER_CLOSE_REMOVED, AFTER_CLOSE_NOT_REMOVED };
AfterClose SettleCloseGoingOn(DWORD* error);

// The status callback's notifications from the worker are handed to the
// interface thread and shown there: 1 when this was such a handover (the
// caller then does nothing more), 0 on the interface thread itself.
int HandStatusToInterface(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                          DWORD length);

#endif
