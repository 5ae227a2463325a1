// Simulated dial-up service for the tests (never shipped). It exports the five
// functions the program binds and behaves as a script file says.
//
// Script (path in VARNEL_RAS_SCRIPT, read afresh at every call; plain text,
// one directive a line, '#' starts a comment line, numbers decimal or 0x hex):
//   entry NAME                 a phone-book entry, in listing order
//   active NAME                an active connection, in listing order
//   enumfail ERROR             both enumerations fail with ERROR
//   errortext NUMBER TEXT      RasGetErrorStringA's text for NUMBER
//   dialfail ERROR [handle]    the current dial cannot start: RasDialA returns ERROR
//                              (with "handle", after filling in a connection
//                              handle that must still be hung up, as the real
//                              service may)
//   dial STATE [DELAY_MS] [ERROR]
//                              the current dial reports STATE (with ERROR,
//                              default 0) DELAY_MS (default 10) after the
//                              previous event
//   next                       ends the current dial block; the next RasDialA
//                              call of the process follows the next block
// The Nth RasDialA call follows the Nth block; a call beyond the last block
// starts a dial that reports nothing. Events are reported from a thread of the
// simulator's own, as the real service does, and stop once the dial is hung up.
//
// Record (path in VARNEL_RAS_RECORD): one line per call received and per event
// reported. Passwords are never written, only whether one was given.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kEntryNameSize = 264;       // RASENTRYNAMEA
const DWORD kConnSize = 412;            // RASCONNA
const DWORD kDialParamsSize = 1052;     // RASDIALPARAMSA
const DWORD kBufferTooSmall = 603;
const DWORD kInvalidSize = 632;
const UINT kDialEventMessage = 0xCCCD;  // WM_RASDIALEVENT

const int kMaxNames = 32;
const int kMaxTexts = 16;
const int kMaxDials = 16;
const int kMaxEvents = 32;
const int kNameSize = 257;

struct Event {
    DWORD state;
    DWORD delay;
    DWORD error;
};

struct DialScript {
    DWORD startError;
    bool startErrorKeepsHandle;
    int eventCount;
    Event events[kMaxEvents];
};

struct ErrorText {
    DWORD number;
    char text[256];
};

struct Script {
    int entryCount;
    char entries[kMaxNames][kNameSize];
    int activeCount;
    char actives[kMaxNames][kNameSize];
    DWORD enumError;
    int textCount;
    ErrorText texts[kMaxTexts];
    int dialCount;                      // blocks named so far (the last may be empty)
    DialScript dials[kMaxDials];
};

#pragma pack(push, 4)
struct EntryName {
    DWORD dwSize;
    char szEntryName[257];
};
struct Conn {
    DWORD dwSize;
    HANDLE hrasconn;
    char szEntryName[257];
    char szDeviceType[17];
    char szDeviceName[129];
};
struct DialParams {
    DWORD dwSize;
    char szEntryName[257];
    char szPhoneNumber[129];
    char szCallbackNumber[129];
    char szUserName[257];
    char szPassword[257];
    char szDomain[16];
};
#pragma pack(pop)

typedef VOID (WINAPI *DialFunc)(UINT message, UINT state, DWORD error);

struct Dial {
    HANDLE handle;
    volatile LONG hungUp;
    DialFunc notifier;
    DialScript script;
};

CRITICAL_SECTION g_lock;
LONG g_dialCalls;                       // RasDialA calls of this process
Dial* g_dialsMade[64];                  // kept for the process's life

HANDLE HandleOf(int index) { return (HANDLE)(UINT_PTR)(0x1001 + index); }

void Record(const char* format, ...)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VARNEL_RAS_RECORD", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    _vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    line[sizeof line - 1] = '\0';
    EnterCriticalSection(&g_lock);
    FILE* f = fopen(path, "a");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
    LeaveCriticalSection(&g_lock);
}

void CopyText(char* out, size_t size, const char* text)
{
    strncpy(out, text, size - 1);
    out[size - 1] = '\0';
}

// Reads the next number of `*p`, moving past it; `fallback` when there is none.
DWORD Number(const char** p, DWORD fallback)
{
    while (**p == ' ' || **p == '\t') (*p)++;
    char* end;
    unsigned long v = strtoul(*p, &end, 0);
    if (end == *p) return fallback;
    *p = end;
    return (DWORD)v;
}

const char* Rest(const char* p)
{
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

DialScript* CurrentDial(Script* s)
{
    if (s->dialCount == 0) s->dialCount = 1;
    return &s->dials[s->dialCount - 1];
}

void ReadScript(Script* s)
{
    memset(s, 0, sizeof *s);
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VARNEL_RAS_SCRIPT", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' '))
            line[--len] = '\0';
        const char* p = Rest(line);
        char word[16] = "";
        int w = 0;
        while (*p && *p != ' ' && *p != '\t' && w < 15) word[w++] = *p++;
        word[w] = '\0';
        if (word[0] == '\0' || word[0] == '#') continue;
        if (!strcmp(word, "entry") && s->entryCount < kMaxNames) {
            CopyText(s->entries[s->entryCount++], kNameSize, Rest(p));
        } else if (!strcmp(word, "active") && s->activeCount < kMaxNames) {
            CopyText(s->actives[s->activeCount++], kNameSize, Rest(p));
        } else if (!strcmp(word, "enumfail")) {
            s->enumError = Number(&p, 0);
        } else if (!strcmp(word, "errortext") && s->textCount < kMaxTexts) {
            ErrorText* t = &s->texts[s->textCount++];
            t->number = Number(&p, 0);
            CopyText(t->text, sizeof t->text, Rest(p));
        } else if (!strcmp(word, "dialfail")) {
            DialScript* d = CurrentDial(s);
            d->startError = Number(&p, 0);
            d->startErrorKeepsHandle = !strncmp(Rest(p), "handle", 6);
        } else if (!strcmp(word, "dial")) {
            DialScript* d = CurrentDial(s);
            if (d->eventCount < kMaxEvents) {
                Event* e = &d->events[d->eventCount++];
                e->state = Number(&p, 0);
                e->delay = Number(&p, 10);
                e->error = Number(&p, 0);
            }
        } else if (!strcmp(word, "next")) {
            CurrentDial(s);
            if (s->dialCount < kMaxDials) s->dialCount++;
        }
    }
    fclose(f);
}

DWORD WINAPI ReportStates(LPVOID p)
{
    Dial* dial = static_cast<Dial*>(p);
    for (int i = 0; i < dial->script.eventCount; i++) {
        const Event& e = dial->script.events[i];
        Sleep(e.delay);
        if (dial->hungUp) return 0;
        Record("notify handle=0x%lx state=%lu error=%lu", (unsigned long)(UINT_PTR)dial->handle,
               (unsigned long)e.state, (unsigned long)e.error);
        dial->notifier(kDialEventMessage, e.state, e.error);
    }
    return 0;
}

// The enumeration convention shared by both listings.
DWORD Enumerate(const char* function, void* records, LPDWORD size, LPDWORD count,
                DWORD recordSize, int n, DWORD error,
                void (*fill)(void* records, int i, const char* name), char (*names)[kNameSize])
{
    if (!records || !size || !count) {
        Record("%s null argument -> 87", function);
        return ERROR_INVALID_PARAMETER;
    }
    DWORD given = *size;
    DWORD dwSize = given >= sizeof(DWORD) ? *static_cast<DWORD*>(records) : 0;
    DWORD result;
    DWORD needed = (DWORD)n * recordSize;
    if (error) {
        result = error;
        *count = 0;
    } else if (dwSize != recordSize) {
        result = kInvalidSize;
        *count = 0;
    } else if (given < needed) {
        result = kBufferTooSmall;
        *size = needed;
        *count = (DWORD)n;
    } else {
        for (int i = 0; i < n; i++) fill(records, i, names[i]);
        result = 0;
        *size = needed;
        *count = (DWORD)n;
    }
    Record("%s dwSize=%lu size=%lu -> %lu size=%lu count=%lu", function, (unsigned long)dwSize,
           (unsigned long)given, (unsigned long)result, (unsigned long)*size, (unsigned long)*count);
    return result;
}

void FillEntry(void* records, int i, const char* name)
{
    EntryName* r = static_cast<EntryName*>(records) + i;
    memset(r, 0, sizeof *r);
    r->dwSize = kEntryNameSize;
    CopyText(r->szEntryName, sizeof r->szEntryName, name);
}

void FillConn(void* records, int i, const char* name)
{
    Conn* r = static_cast<Conn*>(records) + i;
    memset(r, 0, sizeof *r);
    r->dwSize = kConnSize;
    r->hrasconn = (HANDLE)(UINT_PTR)(0x7001 + i);
    CopyText(r->szEntryName, sizeof r->szEntryName, name);
    CopyText(r->szDeviceType, sizeof r->szDeviceType, "modem");
    CopyText(r->szDeviceName, sizeof r->szDeviceName, "Simulated Modem");
}

}

static_assert(sizeof(EntryName) == 264, "RASENTRYNAMEA");
static_assert(sizeof(Conn) == 412, "RASCONNA");
static_assert(sizeof(DialParams) == 1052, "RASDIALPARAMSA");

extern "C" {

__declspec(dllexport) DWORD WINAPI RasEnumEntriesA(LPCSTR reserved, LPCSTR phoneBook,
                                                   void* records, LPDWORD size, LPDWORD count)
{
    Script* s = static_cast<Script*>(malloc(sizeof(Script)));
    if (!s) return ERROR_NOT_ENOUGH_MEMORY;
    ReadScript(s);
    if (reserved || phoneBook)
        Record("RasEnumEntriesA reserved=%s phonebook=%s", reserved ? "given" : "null",
               phoneBook ? phoneBook : "null");
    DWORD r = Enumerate("RasEnumEntriesA", records, size, count, kEntryNameSize,
                        s->entryCount, s->enumError, FillEntry, s->entries);
    free(s);
    return r;
}

__declspec(dllexport) DWORD WINAPI RasEnumConnectionsA(void* records, LPDWORD size, LPDWORD count)
{
    Script* s = static_cast<Script*>(malloc(sizeof(Script)));
    if (!s) return ERROR_NOT_ENOUGH_MEMORY;
    ReadScript(s);
    DWORD r = Enumerate("RasEnumConnectionsA", records, size, count, kConnSize,
                        s->activeCount, s->enumError, FillConn, s->actives);
    free(s);
    return r;
}

__declspec(dllexport) DWORD WINAPI RasGetErrorStringA(UINT error, LPSTR buffer, DWORD size)
{
    Script* s = static_cast<Script*>(malloc(sizeof(Script)));
    if (!s) return ERROR_NOT_ENOUGH_MEMORY;
    ReadScript(s);
    DWORD r = ERROR_INVALID_PARAMETER;
    if (buffer && size > 0) {
        for (int i = 0; i < s->textCount; i++) {
            if (s->texts[i].number == error) {
                CopyText(buffer, size, s->texts[i].text);
                r = 0;
                break;
            }
        }
    }
    Record("RasGetErrorStringA error=%u size=%lu -> %lu", error, (unsigned long)size,
           (unsigned long)r);
    free(s);
    return r;
}

__declspec(dllexport) DWORD WINAPI RasDialA(LPVOID extensions, LPCSTR phoneBook,
                                            const void* parameters, DWORD notifierType,
                                            LPVOID notifier, HANDLE* connection)
{
    const DialParams* p = static_cast<const DialParams*>(parameters);
    if (!p || !connection) {
        Record("RasDialA null argument -> 87");
        return ERROR_INVALID_PARAMETER;
    }
    if (p->dwSize != kDialParamsSize) {
        Record("RasDialA dwSize=%lu -> %lu", (unsigned long)p->dwSize, (unsigned long)kInvalidSize);
        return kInvalidSize;
    }
    LONG index = InterlockedIncrement(&g_dialCalls) - 1;
    Script* s = static_cast<Script*>(malloc(sizeof(Script)));
    if (!s) return ERROR_NOT_ENOUGH_MEMORY;
    ReadScript(s);
    DialScript script;
    memset(&script, 0, sizeof script);
    if (index < s->dialCount) script = s->dials[index];
    free(s);

    char params[1024];
    _snprintf(params, sizeof params - 1,
              "entry=%s user=%s password=%s domain=%s phone=%s callback=%s dwSize=%lu "
              "extensions=%s phonebook=%s notifierType=%lu notifier=%s",
              p->szEntryName, p->szUserName, p->szPassword[0] ? "given" : "empty",
              p->szDomain, p->szPhoneNumber, p->szCallbackNumber, (unsigned long)p->dwSize,
              extensions ? "given" : "null", phoneBook ? phoneBook : "null",
              (unsigned long)notifierType, notifier ? "given" : "null");
    params[sizeof params - 1] = '\0';

    if (script.startError && !script.startErrorKeepsHandle) {
        Record("RasDialA %s -> %lu", params, (unsigned long)script.startError);
        return script.startError;
    }
    if (index >= (LONG)(sizeof g_dialsMade / sizeof g_dialsMade[0]) || !notifier ||
        notifierType != 0) {
        Record("RasDialA %s -> 87", params);
        return ERROR_INVALID_PARAMETER;
    }
    Dial* dial = static_cast<Dial*>(calloc(1, sizeof(Dial)));
    if (!dial) return ERROR_NOT_ENOUGH_MEMORY;
    dial->handle = HandleOf(index);
    dial->notifier = reinterpret_cast<DialFunc>(notifier);
    dial->script = script;
    g_dialsMade[index] = dial;
    *connection = dial->handle;
    if (script.startError) {
        // The handle is out, but no state will ever be reported for it.
        Record("RasDialA %s -> %lu handle=0x%lx", params, (unsigned long)script.startError,
               (unsigned long)(UINT_PTR)dial->handle);
        return script.startError;
    }
    Record("RasDialA %s -> 0 handle=0x%lx", params, (unsigned long)(UINT_PTR)dial->handle);
    HANDLE thread = CreateThread(NULL, 0, ReportStates, dial, 0, NULL);
    if (thread) CloseHandle(thread);
    return 0;
}

__declspec(dllexport) DWORD WINAPI RasHangUpA(HANDLE connection)
{
    DWORD r = ERROR_INVALID_HANDLE;
    EnterCriticalSection(&g_lock);
    for (size_t i = 0; i < sizeof g_dialsMade / sizeof g_dialsMade[0]; i++) {
        if (g_dialsMade[i] && g_dialsMade[i]->handle == connection) {
            InterlockedExchange(&g_dialsMade[i]->hungUp, 1);
            r = 0;
        }
    }
    LeaveCriticalSection(&g_lock);
    Record("RasHangUpA handle=0x%lx -> %lu", (unsigned long)(UINT_PTR)connection, (unsigned long)r);
    return r;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
    return TRUE;
}

}
