/*
 * Defines the program's shared globals and loads catalogue texts through the resource library
 * handle kept there.
 */
#include "state.h"
#include "../settings/settings.h"
#include "../dialup/ras_types.h"

SessionState g_state;
Settings g_settings;
const char* g_commandLine = "";
char g_commandString[256];
HICON g_appIcon;

VRasDialA_t            g_RasDialA;
VRasHangUpA_t          g_RasHangUpA;
VRasEnumConnectionsA_t g_RasEnumConnectionsA;
VRasEnumEntriesA_t     g_RasEnumEntriesA;
VRasGetErrorStringA_t  g_RasGetErrorStringA;

int LoadCatalogueText(UINT id, char* buf, int size)
{
    if (size <= 0) return 0;
    // Callers that ignore the returned length still get a terminated, empty text when no library
    // is loaded.
    buf[0] = '\0';
    if (!g_state.resourceLibrary) return 0;
    int n = LoadStringA(g_state.resourceLibrary, id, buf, size);
    if (n < 0) n = 0;
    if (n >= size) n = size - 1;
    buf[n] = '\0';
    return n;
}
