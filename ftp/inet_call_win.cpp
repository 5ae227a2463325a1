// The session's worker thread: every blocking WinINet call of a run is made
// there, one at a time, while the interface thread waits for it with a real
// message loop. On Windows, closing a blocked call's handle from another
// thread ends the call (documented); the platform workaround of
// data_socket_win.cpp bounds the data connection where that is not so.
// A call that still has not ended is abandoned: the worker finishes it on
// its own and frees what it holds, and the next call gets a new worker, so
// nothing of the interface thread waits for it. A stretch of blocks is given
// up only inside one of its WinINet calls (which holds the handle's object),
// never between them, so that the worker never uses a handle closed here.
#include "inet_call.h"

#include "data_socket.h"
#include "inet_text.h"
#include "session.h"
#include "transfer_rules.h"
#include "../core/pump.h"
#include "../core/settings_record.h"
#include "../core/state.h"

namespace {

const DWORD kMsPerSecond = 1000;
const DWORD kSliceMs = 50;
// A Cancel that the call in progress does not answer within this is
// answered by giving the call up.
const DWORD kCancelGraceMs = CANCEL_GRACE_MS;
const DWORD kRelayTimeoutMs = 5000;
const UINT kRelayMessage = WM_APP + 0x31;
const char kRelayClass[] = "VarnelCallRelay";
// Texts a call hands over: host, user, password and remote names.
enum { CALL_TEXT_SIZE = 600, SMALL_REPLY = 512 };

enum CallKind {
    CALL_CONNECT, CALL_COMMAND, CALL_SET_DIR, CALL_MAKE_DIR, CALL_REMOVE_DIR, CALL_GET_FILE,
    CALL_PUT_FILE, CALL_RENAME, CALL_DELETE, CALL_OPEN_FILE, CALL_READ, CALL_WRITE, CALL_CLOSE_FILE,
    CALL_STRETCH, CALL_FIND_NAME
};
// RUNNING: in a WinINet call, which holds its handle's object, so that the
// interface thread may give it up and close the handle. SHORT: a stretch's
// own step between its calls (the local file, the socket's bound), which
// ends by itself and must not find its handles closed under it. A transfer
// that the Cancel's grace did not wait out goes on with nobody waiting: the
// worker ends it (closing the remote file, with its final reply) and stays
// the session's worker; GOING_ON while it is in a WinINet call (given up,
// like RUNNING, by closing the connection), BETWEEN between two of them
// (like SHORT). FOLLOW, a flag beside those two, asks for a directory to be
// removed once the final reply has come (the send's lock).
enum CallState {
    STATE_RUNNING, STATE_DONE, STATE_ABANDONED, STATE_SHORT, STATE_GOING_ON, STATE_BETWEEN
};
const LONG STATE_FOLLOW = 0x100;

} // namespace

struct BlockBuffer {
    volatile LONG refs;
    DWORD size;
    char* bytes;
};

namespace {

// One call: what it is given, what it gives back. Shared by the two threads
// (two references) until the slower one lets go.
struct Call {
    volatile LONG refs;
    volatile LONG state;
    HANDLE done;
    CallKind kind;
    HINTERNET handle;            // the handle the call works on
    char text[3][CALL_TEXT_SIZE];
    DWORD number[3];
    DWORD_PTR context;
    BlockBuffer* buffer;
    BlockStretch stretch;        // a stretch's counts, the worker's until `done`
    volatile LONG stop;          // the user cancelled: no further block
    volatile LONG closing;       // a stretch's close at the end is under way
    int openFirst;               // a send's stretch that opens its remote file first
    HINTERNET opened;            // the remote file it opened (the worker's until `done`)
    int answersCancel;           // made after the Cancel, yet bounded by its grace
    // FOLLOW: the directory removed after the close, on `followOn`.
    HINTERNET followOn;
    int followRan;
    BOOL followOk;
    DWORD followError;
    volatile LONG progressTick;  // when the call last moved a block
    // Results, written by the worker before `done` is set.
    BOOL ok;
    HINTERNET made;
    DWORD count;
    DWORD error;
    char smallReply[SMALL_REPLY];
    char* reply;                 // smallReply, or a heap copy of a long one
    DWORD replyLength;
};

struct Worker {
    HANDLE thread;
    HANDLE go;
    Call* volatile call;
};

Worker* s_worker;
DWORD s_interfaceThread;
HWND s_relay;
// The last call's reply, owned here once handed over.
char s_emptyReply[1] = "";
char* s_reply = s_emptyReply;
DWORD s_replyLength;
// The session's state after an abandoned or timed-out call.
int s_timedOut;
int s_timedOutSeconds;
int s_cancelled;
DWORD s_sessionNumber;
// A call is being waited for: a window procedure run by the wait must not
// start another one.
int s_waiting;
// The worker thread's own: whether the call it runs was given up.
DWORD s_abandonedSlot = TLS_OUT_OF_INDEXES;
// The end event of the last call that ended by itself, kept for the next
// call: making and closing one per call are two round trips to the server
// under Wine, several per file of a list. It resets itself (auto-reset) when
// the wait sees it, so it is kept only from a wait that saw it set.
HANDLE s_spareDone;
// When a call noticed the user's Cancel of the transfer in progress.
DWORD s_cancelTick;
int s_cancelTickKnown;
// The close going on after a Cancel (one reference is the interface
// thread's), what became of the removal asked for after it until taken, and
// whether a wait for it is under way.
Call* s_goingOn;
AfterClose s_afterClose;
DWORD s_afterCloseError;
int s_settling;

void FreeReply(char* reply, char* small)
{
    if (reply && reply != small && reply != s_emptyReply) HeapFree(GetProcessHeap(), 0, reply);
}

void ReleaseCall(Call* call)
{
    if (InterlockedDecrement(&call->refs) != 0) return;
    if (call->buffer) ReleaseBlockBuffer(call->buffer);
    // The password of a connect stays nowhere in memory.
    SecureZeroMemory(call->text, sizeof call->text);
    FreeReply(call->reply, call->smallReply);
    if (call->done) CloseHandle(call->done);
    HeapFree(GetProcessHeap(), 0, call);
}

// The reply the worker's own FTP layer keeps, however long.
void TakeReply(Call* call)
{
    call->reply = call->smallReply;
    call->smallReply[0] = '\0';
    call->replyLength = 0;
    DWORD code = 0;
    DWORD length = sizeof call->smallReply - 1;
    if (InternetGetLastResponseInfoA(&code, call->smallReply, &length)) {
        call->replyLength = length < sizeof call->smallReply ? length : sizeof call->smallReply - 1;
        call->smallReply[call->replyLength] = '\0';
        return;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return;
    DWORD size = length + 2;
    char* big = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!big) return;
    length = size - 1;
    if (InternetGetLastResponseInfoA(&code, big, &length)) {
        call->reply = big;
        call->replyLength = length < size ? length : size - 1;
        big[call->replyLength] = '\0';
    } else {
        HeapFree(GetProcessHeap(), 0, big);
    }
}

// One change of a call's state by the worker: 0 when the interface thread
// gave the call up meanwhile (the worker then touches none of its handles).
int Step(Call* c, LONG from, LONG to)
{
    return InterlockedCompareExchange(&c->state, to, from) == from;
}

// One block of a stretch over the data connection, made as a call that the
// interface thread may give up: 0 when it was.
int BlockCall(Call* c, DWORD size, DWORD* moved, BOOL* ok)
{
    if (!Step(c, STATE_SHORT, STATE_RUNNING)) return 0;
    *ok = c->stretch.sending ? InternetWriteFile(c->handle, c->buffer->bytes, size, moved)
                             : InternetReadFile(c->handle, c->buffer->bytes, size, moved);
    DWORD error = *ok ? NO_ERROR : GetLastError();
    if (!Step(c, STATE_RUNNING, STATE_SHORT)) return 0;
    SetLastError(error);
    return 1;
}

// Microseconds between two performance-counter readings.
uint64_t CounterMicroseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
    LONGLONG ticks = to.QuadPart - from.QuadPart;
    return ticks <= 0 ? 0 : (uint64_t)(ticks * 1000000 / frequency.QuadPart);
}

// The close of a send whose stretch reached the end of the file, made as
// CallCloseFile would; given up, it is ended as that call is (EndStuckCall).
void CloseAtEnd(Call* c)
{
    BlockStretch& s = c->stretch;
    // The interface thread is waiting and leaves the data connection alone
    // between the calls of a stretch; WinINet closes the socket now.
    LetGoDataConnection();
    InterlockedExchange(&c->closing, 1);
    if (!Step(c, STATE_SHORT, STATE_RUNNING)) return;
    SetLastError(NO_ERROR);
    InternetCloseHandle(c->handle);
    // Kept before the step: a close going on without a waiter is judged by them.
    s.closeError = GetLastError();
    TakeReply(c);
    if (!Step(c, STATE_RUNNING, STATE_SHORT)) return;
    s.closed = 1;
}

// The worker's block loop of a stretch (inet_call.h). It runs in the SHORT
// state but for each block's call; it ends in SHORT, or at once when the
// call was given up.
void RunStretch(Call* c)
{
    BlockStretch& s = c->stretch;
    if (c->openFirst) {
        // The open, as CallOpenFile makes it; given up, it is ended as that
        // call is.
        HINTERNET file = FtpOpenFileA(c->handle, c->text[0], GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        DWORD error = file ? NO_ERROR : GetLastError();
        if (!Step(c, STATE_RUNNING, STATE_SHORT)) return;
        if (!file) {
            c->ok = FALSE;
            c->error = error;
            TakeReply(c);
            return;
        }
        c->opened = file;
        c->handle = file;
        s.opened = 1;
        // The interface thread leaves the data connection alone while a
        // stretch runs its own steps.
        TakeDataConnection(1, c->number[0], s.unsent);
        QueryPerformanceCounter(&s.start);
    } else if (!Step(c, STATE_RUNNING, STATE_SHORT)) {
        return;
    }
    c->ok = TRUE;
    c->error = NO_ERROR;
    s.failed = STRETCH_OK;
    DWORD refreshTick = s.refreshTick;
    for (;;) {
        DWORD want = s.blockSize <= c->buffer->size ? s.blockSize : c->buffer->size;
        if (s.sending) {
            if (s.done >= s.total) break;
            if (s.total - s.done < want) want = s.total - s.done;
            DWORD got = 0;
            BOOL read = ReadFile(s.local, c->buffer->bytes, want, &got, NULL);
            if (!read || got == 0) {
                // A file that shrank since its size was taken cannot be sent whole.
                c->error = read ? ERROR_HANDLE_EOF : GetLastError();
                s.failed = STRETCH_LOCAL_FAILED;
                break;
            }
            want = got;
        }
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        DWORD moved = 0;
        BOOL ok = FALSE;
        SetLastError(NO_ERROR);
        if (!BlockCall(c, want, &moved, &ok)) return;
        QueryPerformanceCounter(&after);
        if (!ok || (s.sending && moved != want)) {
            c->error = ok ? ERROR_INTERNET_CONNECTION_ABORTED : GetLastError();
            s.failed = STRETCH_REMOTE_FAILED;
            TakeReply(c);
            break;
        }
        if (!s.sending && moved == 0) {
            s.ended = 1;
            break;
        }
        uint64_t us = CounterMicroseconds(before, after);
        s.done += moved;
        s.blockSize = NextBlockSize(s.blockSize, moved, us > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)us);
        InterlockedExchange(&c->progressTick, (LONG)GetTickCount());
        if (s.sending) {
            DWORD bound = UnsentBound(s.unsent, s.done, CounterMicroseconds(s.start, after));
            if (bound != s.unsent) BoundUnsentBytes(bound);
            s.unsent = bound;
            if (s.blockSize > s.unsent) s.blockSize = s.unsent;
        } else {
            DWORD written = 0;
            if (!WriteFile(s.local, c->buffer->bytes, moved, &written, NULL) || written != moved) {
                DWORD code = GetLastError();
                c->error = code != NO_ERROR ? code : ERROR_DISK_FULL;
                s.failed = STRETCH_LOCAL_FAILED;
                break;
            }
        }
        if (InterlockedCompareExchange(&c->stop, 0, 0)) break;
        uint32_t last = refreshTick;
        if (ProgressRefreshDue(GetTickCount(), &last)) break;
    }
    if (s.failed != STRETCH_OK) {
        c->ok = FALSE;
        return;
    }
    if (s.closeAtEnd && s.sending && s.done >= s.total && !InterlockedCompareExchange(&c->stop, 0, 0))
        CloseAtEnd(c);
}

// Whether the server's listing of `name` holds exactly that name (a search
// pattern may match others); *found 0 or 1. TRUE when the listing was had,
// an empty one included.
BOOL FindExactName(HINTERNET session, const char* name, DWORD* found)
{
    *found = 0;
    WIN32_FIND_DATAA data;
    HINTERNET find = FtpFindFirstFileA(session, name, &data, INTERNET_FLAG_RELOAD, 0);
    if (!find) return GetLastError() == ERROR_NO_MORE_FILES;
    do {
        if (lstrcmpA(data.cFileName, name) == 0) *found = 1;
    } while (!*found && InternetFindNextFileA(find, &data));
    InternetCloseHandle(find);
    SetLastError(NO_ERROR);
    return TRUE;
}

void RunCall(Call* c)
{
    SetLastError(NO_ERROR);
    switch (c->kind) {
    case CALL_CONNECT:
        c->made = InternetConnectA(c->handle, c->text[0], (INTERNET_PORT)c->number[0], c->text[1],
                                   c->text[2], INTERNET_SERVICE_FTP, c->number[1], c->context);
        c->ok = c->made != NULL;
        break;
    case CALL_COMMAND:
        c->ok = FtpCommandA(c->handle, FALSE, FTP_TRANSFER_TYPE_BINARY, c->text[0], 0, NULL);
        break;
    case CALL_SET_DIR: c->ok = FtpSetCurrentDirectoryA(c->handle, c->text[0]); break;
    case CALL_MAKE_DIR: c->ok = FtpCreateDirectoryA(c->handle, c->text[0]); break;
    case CALL_REMOVE_DIR: c->ok = FtpRemoveDirectoryA(c->handle, c->text[0]); break;
    case CALL_GET_FILE:
        c->ok = FtpGetFileA(c->handle, c->text[0], c->text[1], FALSE, 0, c->number[0], 0);
        break;
    case CALL_PUT_FILE:
        c->ok = FtpPutFileA(c->handle, c->text[0], c->text[1], c->number[0], 0);
        break;
    case CALL_RENAME: c->ok = FtpRenameFileA(c->handle, c->text[0], c->text[1]); break;
    case CALL_DELETE: c->ok = FtpDeleteFileA(c->handle, c->text[0]); break;
    case CALL_OPEN_FILE:
        c->made = FtpOpenFileA(c->handle, c->text[0], c->number[0], FTP_TRANSFER_TYPE_BINARY, 0);
        c->ok = c->made != NULL;
        break;
    case CALL_READ:
        c->ok = InternetReadFile(c->handle, c->buffer->bytes, c->number[0], &c->count);
        break;
    case CALL_WRITE:
        c->ok = InternetWriteFile(c->handle, c->buffer->bytes, c->number[0], &c->count);
        break;
    case CALL_CLOSE_FILE: c->ok = InternetCloseHandle(c->handle); break;
    case CALL_STRETCH: RunStretch(c); return;
    case CALL_FIND_NAME: c->ok = FindExactName(c->handle, c->text[0], &c->count); break;
    }
    // A close succeeds whatever became of the final reply: its error says.
    c->error = c->ok && c->kind != CALL_CLOSE_FILE ? NO_ERROR : GetLastError();
    // A block that moved got no reply: the last one (the opening's) stands.
    if (c->ok && (c->kind == CALL_READ || c->kind == CALL_WRITE)) return;
    TakeReply(c);
}

// After a close that went on with nobody waiting: the directory asked for
// after it is removed, once the server's final reply has come (without it
// the replies are out of step with the commands, and a late 226 would pass
// for the removal's answer).
void RunFollowOn(Call* c)
{
    DWORD closeError = c->kind == CALL_STRETCH ? c->stretch.closeError : c->error;
    ErrorKind kind = ClassifyError(closeError);
    // The transfer's own final reply: not the opening's 150 still standing.
    int code = c->reply ? FinalReplyCode(c->reply, c->replyLength) : 0;
    if (code < 200 || kind == ERROR_KIND_TIMEOUT || kind == ERROR_KIND_LOST) {
        c->followOk = FALSE;
        c->followError = closeError != NO_ERROR ? closeError : ERROR_INTERNET_TIMEOUT;
        return;
    }
    SetLastError(NO_ERROR);
    c->followOk = FtpRemoveDirectoryA(c->followOn, c->text[0]);
    c->followError = c->followOk ? NO_ERROR : GetLastError();
    TakeReply(c);
}

// A going-on call's state from the base state `from` to `to`, keeping the
// FOLLOW flag: 0 when it is not in `from` (the interface thread gave it up).
int Move(Call* c, LONG from, LONG to)
{
    for (;;) {
        LONG state = InterlockedCompareExchange(&c->state, 0, 0);
        if ((state & ~STATE_FOLLOW) != from) return 0;
        if (InterlockedCompareExchange(&c->state, to | (state & STATE_FOLLOW), state) == state) return 1;
    }
}

// One WinINet step of a going-on call: 0 when it was given up meanwhile
// (the worker then touches none of its handles).
int GoingOnStep(Call* c, void (*step)(Call*))
{
    if (!Move(c, STATE_BETWEEN, STATE_GOING_ON)) return 0;
    InterlockedExchange(&c->progressTick, (LONG)GetTickCount());   // its own Timeout
    step(c);
    return Move(c, STATE_GOING_ON, STATE_BETWEEN);
}

// A stretch stopped inside a block: its remote file is closed here, so that
// the close's wait for the final reply is the worker's too.
void CloseLeftOpen(Call* c)
{
    InterlockedExchange(&c->closing, 1);
    SetLastError(NO_ERROR);
    InternetCloseHandle(c->handle);
    c->stretch.closeError = GetLastError();
    TakeReply(c);
}

// A call the interface thread stopped waiting for after a Cancel, but did
// not give up: the worker ends what it left (the remote file's close, the
// removal asked for after it). 1 when it did and goes on serving the
// session; 0 when the call was given up meanwhile, or is no such call.
int EndGoingOn(Call* call)
{
    if (!Move(call, STATE_GOING_ON, STATE_BETWEEN)) return 0;
    if (call->kind == CALL_STRETCH && !InterlockedCompareExchange(&call->closing, 0, 0) &&
        !GoingOnStep(call, CloseLeftOpen))
        return 0;
    for (;;) {
        LONG state = InterlockedCompareExchange(&call->state, 0, 0);
        if ((state & ~STATE_FOLLOW) != STATE_BETWEEN) return 0;
        if ((state & STATE_FOLLOW) && !call->followRan) {
            if (!GoingOnStep(call, RunFollowOn)) return 0;
            call->followRan = 1;
            continue;
        }
        // A removal asked for since the look above makes this fail: run then.
        if (InterlockedCompareExchange(&call->state, STATE_DONE | (state & STATE_FOLLOW), state) == state) break;
    }
    SetEvent(call->done);
    ReleaseCall(call);
    return 1;
}

DWORD WINAPI WorkerThread(LPVOID parameter)
{
    Worker* self = static_cast<Worker*>(parameter);
    for (;;) {
        WaitForSingleObject(self->go, INFINITE);
        Call* call = self->call;
        TlsSetValue(s_abandonedSlot, (LPVOID)call);
        RunCall(call);
        TlsSetValue(s_abandonedSlot, NULL);
        LONG last = call->kind == CALL_STRETCH ? STATE_SHORT : STATE_RUNNING;
        if (InterlockedCompareExchange(&call->state, STATE_DONE, last) == last) {
            SetEvent(call->done);
            ReleaseCall(call);
            continue;
        }
        if (EndGoingOn(call)) continue;
        // Given up by the interface thread, which no longer knows this
        // worker: it lets go of everything and ends.
        ReleaseCall(call);
        CloseHandle(self->go);
        CloseHandle(self->thread);
        HeapFree(GetProcessHeap(), 0, self);
        return 0;
    }
}

LRESULT CALLBACK RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRelayMessage) return DefWindowProcA(window, message, wParam, lParam);
    const LPARAM* p = reinterpret_cast<const LPARAM*>(lParam);
    OnInternetStatus((HINTERNET)p[0], (DWORD_PTR)p[1], (DWORD)p[2], (LPVOID)p[3], (DWORD)p[4]);
    return 1;
}

// What the first call of the process sets up on the interface thread.
int Prepare()
{
    if (!s_interfaceThread) s_interfaceThread = GetCurrentThreadId();
    if (s_abandonedSlot == TLS_OUT_OF_INDEXES) s_abandonedSlot = TlsAlloc();
    if (s_abandonedSlot == TLS_OUT_OF_INDEXES) return 0;
    if (!s_relay) {
        WNDCLASSA cls = {};
        cls.lpfnWndProc = RelayProc;
        cls.hInstance = GetModuleHandleA(NULL);
        cls.lpszClassName = kRelayClass;
        RegisterClassA(&cls);
        s_relay = CreateWindowA(kRelayClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                GetModuleHandleA(NULL), NULL);
    }
    if (s_worker) return 1;
    Worker* worker = static_cast<Worker*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Worker)));
    if (!worker) return 0;
    worker->go = CreateEventA(NULL, FALSE, FALSE, NULL);
    DWORD id = 0;
    worker->thread = worker->go ? CreateThread(NULL, 0, WorkerThread, worker, 0, &id) : NULL;
    if (!worker->thread) {
        if (worker->go) CloseHandle(worker->go);
        HeapFree(GetProcessHeap(), 0, worker);
        return 0;
    }
    s_worker = worker;
    return 1;
}

Call* NewCall(CallKind kind, HINTERNET handle)
{
    Call* call = static_cast<Call*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Call)));
    if (!call) return NULL;
    call->done = s_spareDone ? s_spareDone : CreateEventA(NULL, FALSE, FALSE, NULL);
    s_spareDone = NULL;
    if (!call->done) {
        HeapFree(GetProcessHeap(), 0, call);
        return NULL;
    }
    call->refs = 1;
    call->kind = kind;
    call->handle = handle;
    return call;
}

void SetText(Call* call, int i, const char* text)
{
    lstrcpynA(call->text[i], text ? text : "", CALL_TEXT_SIZE);
}

void TakeOverReply(Call* call)
{
    FreeReply(s_reply, NULL);
    if (call->reply == call->smallReply) {
        char* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, call->replyLength + 1));
        if (copy) {
            CopyMemory(copy, call->smallReply, call->replyLength + 1);
            s_reply = copy;
            s_replyLength = call->replyLength;
        } else {
            s_reply = s_emptyReply;
            s_replyLength = 0;
        }
    } else {
        s_reply = call->reply ? call->reply : s_emptyReply;
        s_replyLength = call->reply ? call->replyLength : 0;
        call->reply = NULL;
    }
}

void ForgetReply()
{
    FreeReply(s_reply, NULL);
    s_reply = s_emptyReply;
    s_replyLength = 0;
}

DWORD TimeoutMs()
{
    return (DWORD)TimeoutSeconds() * kMsPerSecond;
}

// Ends a call that will not end by itself: its own handle is closed (the
// documented way), or for a call on the connection itself (a command, the
// final-reply wait of a close) the connection's handle. *owned is the
// handle the caller holds; it is closed once, here, and nulled.
void EndStuckCall(Call* call, HINTERNET* owned)
{
    // A stretch that opened its remote file itself holds the handle.
    HINTERNET file = owned && *owned ? *owned : call->opened;
    if (file && call->kind != CALL_CLOSE_FILE && !call->closing) {
        // The handle still holds the socket open: nothing can take its place.
        ShutDownDataConnection();
        InternetCloseHandle(file);
    } else if (call->kind != CALL_CONNECT) {
        g_ftp.AbandonConnection();
    }
    if (owned) *owned = NULL;
}

enum Outcome { OUTCOME_DONE, OUTCOME_TIMED_OUT, OUTCOME_CANCELLED };

// A call waited on since `since` and the platform, not this program, gave
// up: the session is timed out after the seconds it really waited (the
// Timeout when that was longer).
void PlatformTimedOut(DWORD since, DWORD limit)
{
    DWORD waited = (GetTickCount() - since + kMsPerSecond / 2) / kMsPerSecond;
    s_timedOut = 1;
    s_timedOutSeconds = waited > 0 && waited < limit / kMsPerSecond ? (int)waited : (int)(limit / kMsPerSecond);
}

// What of a transfer may go on without a waiter after a Cancel: its
// close, or a stretch's block once its remote file is open (the worker then
// closes the file). Not an open still under way: the file it would give is
// nobody's. Read before the call's state is changed (a stretch marks its
// close, and its open file, before the call that follows begins).
int GoesOnAfterCancel(Call* call)
{
    if (call->kind == CALL_CLOSE_FILE) return 1;
    if (call->kind != CALL_STRETCH) return 0;
    return !call->openFirst || InterlockedCompareExchangePointer((PVOID volatile*)&call->opened, NULL, NULL);
}

// A call was given up: its worker ends on its own, and the session is dead,
// as timed out after the Timeout (`limit`) or as cancelled.
void GaveUp(Outcome outcome, DWORD limit)
{
    s_worker = NULL;
    if (outcome == OUTCOME_TIMED_OUT) {
        s_timedOut = 1;
        s_timedOutSeconds = (int)(limit / kMsPerSecond);
    } else {
        s_cancelled = 1;
    }
}

// The error a call that was not waited out gives its caller.
DWORD OutcomeError(Outcome outcome)
{
    return outcome == OUTCOME_TIMED_OUT ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_OPERATION_CANCELLED;
}

// Waits for the close going on after a Cancel (and the removal asked for
// after it), with the windows served, until it ends; or, with no answer
// for the Timeout (from its start, or from the removal's), the session is
// given up as timed out; with `againEnds`, a Cancel clicked during the wait
// gives it up at once. What became of the removal is kept in s_afterClose.
void WaitGoingOn(int againEnds)
{
    Call* call = s_goingOn;
    if (!call || s_settling) return;
    s_settling = 1;
    s_waiting = 1;
    int cancelBefore = g_run.cancelRequested;
    if (againEnds) g_run.cancelRequested = 0;
    DWORD limit = TimeoutMs();
    Outcome outcome = OUTCOME_DONE;
    for (;;) {
        if (WaitServingWindows(call->done, kSliceMs)) break;
        DWORD moved = (DWORD)InterlockedCompareExchange(&call->progressTick, 0, 0);
        Outcome ending = GetTickCount() - moved >= limit ? OUTCOME_TIMED_OUT
                       : againEnds && g_run.cancelRequested ? OUTCOME_CANCELLED : OUTCOME_DONE;
        if (ending == OUTCOME_DONE) continue;
        // Only inside a WinINet call; between two, the worker goes on at
        // once, and an end is seen by the wait.
        LONG state = InterlockedCompareExchange(&call->state, 0, 0);
        if ((state & ~STATE_FOLLOW) != STATE_GOING_ON ||
            InterlockedCompareExchange(&call->state, STATE_ABANDONED | (state & STATE_FOLLOW), state) != state)
            continue;
        outcome = ending;
        // The close and the removal both wait on the connection.
        g_ftp.AbandonConnection();
        GaveUp(outcome, limit);
        if (state & STATE_FOLLOW) {
            s_afterClose = AFTER_CLOSE_NOT_REMOVED;
            s_afterCloseError = OutcomeError(outcome);
        }
        ForgetReply();
        break;
    }
    if (outcome == OUTCOME_DONE) {
        // The platform gave up on the final reply first: the replies are out
        // of step from here on.
        DWORD closeError = call->kind == CALL_STRETCH ? call->stretch.closeError : call->error;
        if (ClassifyError(closeError) == ERROR_KIND_TIMEOUT)
            PlatformTimedOut((DWORD)InterlockedCompareExchange(&call->progressTick, 0, 0), limit);
        if (call->followOn) {
            s_afterClose = call->followOk ? AFTER_CLOSE_REMOVED : AFTER_CLOSE_NOT_REMOVED;
            s_afterCloseError = call->followError;
            TakeOverReply(call);
        }
    }
    if (againEnds) g_run.cancelRequested = cancelBefore || g_run.cancelRequested;
    s_goingOn = NULL;
    ReleaseCall(call);
    s_waiting = 0;
    s_settling = 0;
    RepostQuit();
}

// Hands the call to the worker and serves the windows until it ends, times
// out or is cancelled. The result is in GetLastError and LastCallReply.
Outcome Perform(Call* call, HINTERNET* owned)
{
    if (s_waiting) {
        ForgetReply();
        call->ok = FALSE;
        call->error = ERROR_BUSY;
        SetLastError(call->error);
        return OUTCOME_DONE;
    }
    // The worker finishes a close that went on after a Cancel first.
    WaitGoingOn(0);
    if (s_timedOut || s_cancelled || !Prepare()) {
        // A dead connection answers nothing: no call that would only wait.
        ForgetReply();
        call->ok = FALSE;
        call->error = s_cancelled && !s_timedOut ? ERROR_INTERNET_OPERATION_CANCELLED
                                                 : ERROR_INTERNET_TIMEOUT;
        SetLastError(call->error);
        return s_cancelled && !s_timedOut ? OUTCOME_CANCELLED : OUTCOME_TIMED_OUT;
    }
    Worker* worker = s_worker;
    call->state = STATE_RUNNING;
    InterlockedIncrement(&call->refs);          // the worker's reference
    worker->call = call;
    DWORD start = GetTickCount();
    call->progressTick = (LONG)start;
    if (g_run.cancelRequested) call->stop = 1;
    SetEvent(worker->go);

    DWORD limit = TimeoutMs();
    DWORD cancelSeen = 0;
    DWORD grace = kCancelGraceMs;
    // A call made after the Cancel (the lock's removal) is bounded by the
    // Timeout only: it is what ends the work cleanly. The close of the
    // cancelled transfer is part of the Cancel's own answer: it gets what is
    // left of the grace.
    int cancelNoted = g_run.cancelRequested ? 1 : 0;
    int cancelBefore = cancelNoted && !call->answersCancel;
    if (!cancelNoted) s_cancelTickKnown = 0;
    if (cancelNoted && !cancelBefore) {
        cancelSeen = start;
        grace = CancelledCloseWaitMs(s_cancelTickKnown ? start - s_cancelTick : 0);
    }
    Outcome outcome = OUTCOME_DONE;
    int seenDone = 0;
    s_waiting = 1;
    for (;;) {
        if (WaitServingWindows(call->done, kSliceMs)) {
            seenDone = 1;
            break;
        }
        DWORD now = GetTickCount();
        if (g_run.cancelRequested && !cancelNoted) {
            cancelNoted = 1;
            cancelSeen = now;
            s_cancelTick = now;
            s_cancelTickKnown = 1;
            InterlockedExchange(&call->stop, 1);
        }
        // No progress for the Timeout: a stretch's blocks count as progress.
        DWORD moved = (DWORD)InterlockedCompareExchange(&call->progressTick, 0, 0);
        if (now - moved >= limit) {
            outcome = OUTCOME_TIMED_OUT;
        } else if (cancelNoted && !cancelBefore && now - cancelSeen >= grace) {
            outcome = OUTCOME_CANCELLED;
        } else {
            continue;
        }
        // A cancelled transfer goes on without a waiter: the server may
        // answer its close only behind the data it still takes in, and the
        // session (with the send's lock to remove) stays alive.
        int goOn = outcome == OUTCOME_CANCELLED && GoesOnAfterCancel(call);
        int inBlock = goOn && call->kind == CALL_STRETCH && !InterlockedCompareExchange(&call->closing, 0, 0);
        LONG was = InterlockedCompareExchange(&call->state, goOn ? STATE_GOING_ON : STATE_ABANDONED,
                                              STATE_RUNNING);
        if (was == STATE_SHORT) {
            // A stretch's own step ends by itself: tried again after it.
            outcome = OUTCOME_DONE;
            continue;
        }
        if (was != STATE_RUNNING) {
            outcome = OUTCOME_DONE;             // it ended just now after all
            break;
        }
        s_waiting = 0;
        RepostQuit();
        ForgetReply();
        SetLastError(OutcomeError(outcome));
        if (goOn) {
            // The worker closes the handle; the interface thread keeps a
            // reference until it has waited for the end (WaitGoingOn). A
            // block stuck on the line ends where the platform needs help
            // (elsewhere once the line takes it, or by the wait's Timeout).
            if (inBlock) ShutDownDataConnection();
            if (owned) *owned = NULL;
            InterlockedIncrement(&call->refs);
            s_goingOn = call;
            return outcome;
        }
        EndStuckCall(call, owned);
        GaveUp(outcome, limit);
        return outcome;
    }
    s_waiting = 0;
    // The worker set the event before the wait saw it and touches it no more.
    if (seenDone && !s_spareDone) {
        s_spareDone = call->done;
        call->done = NULL;
    }
    // A quit request taken while waiting is not lost when no block loop follows.
    RepostQuit();
    TakeOverReply(call);
    if (!call->ok && ClassifyError(call->error) == ERROR_KIND_TIMEOUT) {
        // The platform gave up first (Wine waits a fixed time for a reply).
        PlatformTimedOut(start, limit);
    }
    SetLastError(call->error);
    return OUTCOME_DONE;
}

// Runs a call made with NewCall and lets go of it; GetLastError holds its error.
BOOL Finish(Call* call, HINTERNET* owned, HINTERNET* made, DWORD* count)
{
    if (!call) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // A call not waited out is the worker's still: its results are not read.
    Outcome outcome = Perform(call, owned);
    BOOL ok = outcome == OUTCOME_DONE ? call->ok : FALSE;
    DWORD error = outcome == OUTCOME_DONE ? call->error : OutcomeError(outcome);
    if (made) *made = ok ? call->made : NULL;
    if (count) *count = ok ? call->count : 0;
    ReleaseCall(call);
    SetLastError(error);
    return ok;
}

BOOL OnSession(CallKind kind, const char* first, const char* second, DWORD number)
{
    Call* call = NewCall(kind, g_ftp.connection.get());
    if (call) {
        SetText(call, 0, first);
        SetText(call, 1, second);
        call->number[0] = number;
    }
    return Finish(call, NULL, NULL, NULL);
}

// A block read or written on the remote file *file, in `buffer`.
BOOL MoveBlock(CallKind kind, HINTERNET* file, BlockBuffer* buffer, DWORD size, DWORD* moved)
{
    Call* call = NewCall(kind, *file);
    if (call) {
        call->buffer = buffer;
        InterlockedIncrement(&buffer->refs);
        call->number[0] = size <= buffer->size ? size : buffer->size;
    }
    return Finish(call, file, NULL, moved);
}

} // namespace

void StartSessionCalls()
{
    // Nothing of the last session may still be under way.
    WaitGoingOn(0);
    s_afterClose = AFTER_CLOSE_NONE;
    ++s_sessionNumber;
    s_timedOut = 0;
    s_timedOutSeconds = 0;
    s_cancelled = 0;
    ForgetReply();
}

int TimeoutSeconds()
{
    return g_settings.Timeout > 0 ? g_settings.Timeout : TIMEOUT_DEFAULT_SECONDS;
}
int SessionTimedOut() { return s_timedOut; }
int TimedOutSeconds()
{
    return s_timedOutSeconds > 0 ? s_timedOutSeconds : TimeoutSeconds();
}
int SessionCancelled() { return s_cancelled; }
DWORD SessionNumber() { return s_sessionNumber; }

const char* LastCallReply(DWORD* length)
{
    if (length) *length = s_replyLength;
    return s_reply;
}

BlockBuffer* NewBlockBuffer(DWORD size)
{
    BlockBuffer* buffer = static_cast<BlockBuffer*>(HeapAlloc(GetProcessHeap(), 0, sizeof(BlockBuffer)));
    if (!buffer) return NULL;
    buffer->bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!buffer->bytes) {
        HeapFree(GetProcessHeap(), 0, buffer);
        return NULL;
    }
    buffer->refs = 1;
    buffer->size = size;
    return buffer;
}

char* BlockBytes(BlockBuffer* buffer) { return buffer->bytes; }

void ReleaseBlockBuffer(BlockBuffer* buffer)
{
    if (!buffer || InterlockedDecrement(&buffer->refs) != 0) return;
    HeapFree(GetProcessHeap(), 0, buffer->bytes);
    HeapFree(GetProcessHeap(), 0, buffer);
}

BOOL CallConnect(HINTERNET internet, const char* host, INTERNET_PORT port, const char* user,
                 const char* password, DWORD flags, DWORD_PTR context, HINTERNET* session)
{
    Call* call = NewCall(CALL_CONNECT, internet);
    if (call) {
        SetText(call, 0, host);
        SetText(call, 1, user);
        SetText(call, 2, password);
        call->number[0] = port;
        call->number[1] = flags;
        call->context = context;
    }
    return Finish(call, NULL, session, NULL);
}

BOOL CallCommand(const char* command) { return OnSession(CALL_COMMAND, command, NULL, 0); }
BOOL CallSetDirectory(const char* name) { return OnSession(CALL_SET_DIR, name, NULL, 0); }
BOOL CallMakeDirectory(const char* name) { return OnSession(CALL_MAKE_DIR, name, NULL, 0); }
BOOL CallRemoveDirectory(const char* name) { return OnSession(CALL_REMOVE_DIR, name, NULL, 0); }
BOOL CallGetFile(const char* remote, const char* local, DWORD type)
{
    return OnSession(CALL_GET_FILE, remote, local, type);
}
BOOL CallPutFile(const char* local, const char* remote, DWORD type)
{
    return OnSession(CALL_PUT_FILE, local, remote, type);
}
BOOL CallRename(const char* from, const char* to) { return OnSession(CALL_RENAME, from, to, 0); }
BOOL CallDelete(const char* name) { return OnSession(CALL_DELETE, name, NULL, 0); }
BOOL CallFindName(const char* name, int* found)
{
    *found = 0;
    Call* call = NewCall(CALL_FIND_NAME, g_ftp.connection.get());
    if (call) SetText(call, 0, name);
    DWORD count = 0;
    BOOL ok = Finish(call, NULL, NULL, &count);
    *found = ok && count ? 1 : 0;
    return ok;
}

BOOL CallOpenFile(const char* name, DWORD access, HINTERNET* file)
{
    *file = NULL;
    Call* call = NewCall(CALL_OPEN_FILE, g_ftp.connection.get());
    if (call) {
        SetText(call, 0, name);
        call->number[0] = access;
    }
    return Finish(call, NULL, file, NULL);
}

BOOL CallRead(HINTERNET* file, BlockBuffer* buffer, DWORD size, DWORD* got)
{
    return MoveBlock(CALL_READ, file, buffer, size, got);
}

BOOL CallWrite(HINTERNET* file, BlockBuffer* buffer, DWORD size, DWORD* written)
{
    return MoveBlock(CALL_WRITE, file, buffer, size, written);
}

// A stretch of the remote file *file; with `openName`, of the remote file
// it opens first by that name on the session (for a send).
BOOL RunStretchCall(HINTERNET* file, BlockBuffer* buffer, BlockStretch* stretch, const char* openName,
                    DWORD stallMs)
{
    Call* call = NewCall(CALL_STRETCH, openName ? g_ftp.connection.get() : *file);
    if (!call) {
        stretch->failed = STRETCH_REMOTE_FAILED;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    call->buffer = buffer;
    InterlockedIncrement(&buffer->refs);
    call->stretch = *stretch;
    call->stretch.ended = 0;
    call->stretch.closed = 0;
    call->stretch.closeError = NO_ERROR;
    call->stretch.opened = 0;
    if (openName) {
        call->openFirst = 1;
        SetText(call, 0, openName);
        call->number[0] = stallMs;
    }
    // Given up (or the session dead): the connection's side failed.
    call->stretch.failed = STRETCH_REMOTE_FAILED;
    Outcome outcome = Perform(call, file);
    if (outcome == OUTCOME_DONE) *stretch = call->stretch;
    else stretch->failed = STRETCH_REMOTE_FAILED;
    if (outcome == OUTCOME_DONE && openName && stretch->opened) *file = call->opened;
    if (outcome == OUTCOME_DONE && stretch->closed) *file = NULL;
    BOOL ok = outcome == OUTCOME_DONE ? call->ok : FALSE;
    DWORD error = outcome == OUTCOME_DONE ? call->error : OutcomeError(outcome);
    ReleaseCall(call);
    SetLastError(error);
    return ok;
}

BOOL CallStretch(HINTERNET* file, BlockBuffer* buffer, BlockStretch* stretch)
{
    return RunStretchCall(file, buffer, stretch, NULL, 0);
}

BOOL CallOpenAndStretch(const char* name, DWORD stallMs, HINTERNET* file, BlockBuffer* buffer,
                        BlockStretch* stretch)
{
    *file = NULL;
    return RunStretchCall(file, buffer, stretch, name, stallMs);
}

BOOL CallCloseFile(HINTERNET* file)
{
    if (!*file) return TRUE;
    Call* call = NewCall(CALL_CLOSE_FILE, *file);
    *file = NULL;      // closed by the call, whatever becomes of it
    if (!call) return FALSE;
    // A cancelled transfer has failed whatever the server answers; a server
    // still taking in a deep queue of the data would answer only behind it.
    call->answersCancel = g_run.cancelRequested ? 1 : 0;
    return Finish(call, NULL, NULL, NULL);
}

int CloseGoesOn() { return s_goingOn ? 1 : 0; }

int RemoveDirectoryAfterClose(const char* name)
{
    Call* call = s_goingOn;
    if (!call || s_settling || !g_ftp.connection || g_ftp.connectionAbandoned || call->followOn) return 0;
    // Read by the worker only once the flag is seen.
    SetText(call, 0, name);
    call->followOn = g_ftp.connection.get();
    for (;;) {
        LONG state = InterlockedCompareExchange(&call->state, 0, 0);
        LONG base = state & ~STATE_FOLLOW;
        if (base != STATE_GOING_ON && base != STATE_BETWEEN) break;
        if (InterlockedCompareExchange(&call->state, state | STATE_FOLLOW, state) == state) return 1;
    }
    // It ended (or was given up) meanwhile: the removal is the caller's, as usual.
    call->followOn = NULL;
    WaitGoingOn(0);
    return 0;
}

AfterClose SettleCloseGoingOn(DWORD* error)
{
    WaitGoingOn(1);
    AfterClose after = s_afterClose;
    if (error) *error = after == AFTER_CLOSE_NOT_REMOVED ? s_afterCloseError : NO_ERROR;
    s_afterClose = AFTER_CLOSE_NONE;
    s_afterCloseError = NO_ERROR;
    return after;
}

int HandStatusToInterface(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                          DWORD length)
{
    if (!s_interfaceThread || GetCurrentThreadId() == s_interfaceThread) return 0;
    // A call given up has nobody to tell.
    if (s_abandonedSlot == TLS_OUT_OF_INDEXES) return 1;
    Call* call = static_cast<Call*>(TlsGetValue(s_abandonedSlot));
    if (!call || InterlockedCompareExchange(&call->state, 0, 0) != STATE_RUNNING || !s_relay) return 1;
    LPARAM p[5] = {(LPARAM)handle, (LPARAM)context, (LPARAM)status, (LPARAM)information, (LPARAM)length};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(s_relay, kRelayMessage, 0, (LPARAM)p, SMTO_NORMAL, kRelayTimeoutMs, &result);
    return 1;
}
