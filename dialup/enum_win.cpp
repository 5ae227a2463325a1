// Phone-book entries, active connections and hang-up through the bound
// dial-up functions.
#include <stdlib.h>
#include "dialup.h"
#include "ras_types.h"
#include "../core/state.h"

namespace {

// One enumeration call over a buffer of records of `recordSize` bytes.
typedef DWORD (*EnumCall)(void* records, DWORD* size, DWORD* count);

DWORD CallEnumEntries(void* records, DWORD* size, DWORD* count)
{
    return g_RasEnumEntriesA(NULL, NULL, static_cast<VRasEntryName*>(records), size, count);
}

DWORD CallEnumConnections(void* records, DWORD* size, DWORD* count)
{
    return g_RasEnumConnectionsA(static_cast<VRasConn*>(records), size, count);
}

// Runs `call` with room for one record, and once more with the size the
// service asks for. On 0 the caller owns *records (count entries filled) and
// frees it; on any other result nothing is left to free.
DWORD Enumerate(EnumCall call, DWORD recordSize, void** records, DWORD* count)
{
    *records = NULL;
    *count = 0;
    void* buffer = malloc(recordSize);
    if (!buffer) return VRAS_ERROR_NOT_ENOUGH_MEMORY;
    *static_cast<DWORD*>(buffer) = recordSize;     // dwSize of the first record only
    DWORD size = recordSize;
    DWORD allocated = recordSize;
    DWORD n = 0;
    DWORD result = call(buffer, &size, &n);
    if (result == VRAS_ERROR_BUFFER_TOO_SMALL) {
        void* larger = size >= recordSize ? realloc(buffer, size) : NULL;
        if (!larger) {
            result = VRAS_ERROR_NOT_ENOUGH_MEMORY;   // the old block stays ours
        } else {
            buffer = larger;
            allocated = size;
            n = 0;
            result = call(buffer, &size, &n);        // a second 603 is final
        }
    }
    if (result != 0) {
        free(buffer);
        return result;
    }
    // Never read past what was allocated, whatever count the service claims.
    DWORD room = allocated / recordSize;
    *records = buffer;
    *count = n <= room ? n : room;
    return 0;
}

// A library that loads but lacks a function: only the operations needing
// that function fail, quietly.
bool CanCall(bool bound)
{
    return g_dialUp.available == 1 && bound;
}

}

void ListPhonebookEntries(HWND dialog, int controlId)
{
    if (!CanCall(g_RasEnumEntriesA != NULL)) return;
    void* records;
    DWORD count;
    if (Enumerate(CallEnumEntries, sizeof(VRasEntryName), &records, &count) != 0) return;
    VRasEntryName* entries = static_cast<VRasEntryName*>(records);
    for (DWORD i = 0; i < count; i++) {
        char name[VRAS_MAX_ENTRY_NAME + 1];
        lstrcpynA(name, entries[i].szEntryName, sizeof name);
        SendDlgItemMessageA(dialog, controlId, CB_ADDSTRING, 0, (LPARAM)name);
    }
    free(records);
}

unsigned FindActiveConnection(char* outName)
{
    if (outName) outName[0] = '\0';
    if (!CanCall(g_RasEnumConnectionsA != NULL)) return 0;
    void* records;
    DWORD count;
    if (Enumerate(CallEnumConnections, sizeof(VRasConn), &records, &count) != 0) return 0;
    VRasConn* connections = static_cast<VRasConn*>(records);
    if (count > 0 && outName)
        lstrcpynA(outName, connections[0].szEntryName, VRAS_MAX_ENTRY_NAME + 1);
    free(records);
    return count;
}

DWORD HangUpDialed()
{
    if (!CanCall(g_RasHangUpA != NULL)) return ERROR_INVALID_FUNCTION;
    return g_RasHangUpA(g_dialUp.rasConnection);
}
