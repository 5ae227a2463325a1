// The binding of the dial-up service: its library is loaded at run time, so
// that the program starts on a system without it.
#include "dialup.h"
#include "ras_types.h"
#include "../core/handles.h"

DialUpLine g_dialUp;

// The functions bound from the dial-up library at start-up (empty when absent).
VRasDialA_t            g_RasDialA;
VRasHangUpA_t          g_RasHangUpA;
VRasEnumConnectionsA_t g_RasEnumConnectionsA;
VRasEnumEntriesA_t     g_RasEnumEntriesA;
VRasGetErrorStringA_t  g_RasGetErrorStringA;

namespace {

// The library BindDialUp loaded, while it is bound.
ModuleHandle s_library;

template <typename Function>
void Bind(Function& function, HMODULE library, const char* name)
{
    function = library ? (Function)(void*)GetProcAddress(library, name) : NULL;
}

} // namespace

void BindDialUpFunctions(HMODULE library)
{
    Bind(g_RasDialA, library, "RasDialA");
    Bind(g_RasHangUpA, library, "RasHangUpA");
    Bind(g_RasEnumConnectionsA, library, "RasEnumConnectionsA");
    Bind(g_RasEnumEntriesA, library, "RasEnumEntriesA");
    Bind(g_RasGetErrorStringA, library, "RasGetErrorStringA");
}

int BindDialUp()
{
    s_library.reset(LoadLibraryA("RASAPI32.DLL"));
    if (!s_library) return 0;
    BindDialUpFunctions(s_library.get());
    return 1;
}

int ReleaseDialUp()
{
    if (s_library) {
        BindDialUpFunctions(NULL);
        s_library.reset();
    }
    return 1;
}
