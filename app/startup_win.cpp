#include "startup.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/handles.h"
#include "cmdline.h"
#include "main_window.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../dialup/ras_types.h"

static HMODULE s_dialUpLibrary;

void ParseCommandLine()
{
    CommandLineTargets t;
    t.commandString = g_commandString; t.commandStringSize = sizeof g_commandString;
    t.rdocsMode = &g_state.rdocsMode;
    t.host = g_settings.Host;         t.hostSize = sizeof g_settings.Host;
    t.password = g_settings.Password; t.passwordSize = sizeof g_settings.Password;
    t.user = g_settings.User;         t.userSize = sizeof g_settings.User;
    ParseCommandLineText(g_commandLine, t);
}

int RegisterMainClass(HINSTANCE instance)
{
    g_state.resourceLibrary = LoadLibraryA("langftp.dll");
    if (!g_state.resourceLibrary) {
        MessageBoxA(NULL, "Unable to Load LANGFTP.DLL", "Fatal Error!", MB_ICONERROR);
        return 0;
    }
    g_appIcon = LoadIconA(g_state.resourceLibrary, MAKEINTRESOURCEA(IDI_APP));

    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.style = 0;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 20;
    wc.hInstance = instance;
    wc.hIcon = g_appIcon;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    return RegisterClassA(&wc) != 0;
}

int CreateMainWindow(HINSTANCE instance, int showState)
{
    char title[80];
    LoadCatalogueText(IDS_TITLE, title, sizeof title);
    // The window owns the menu once it exists; until then the menu is ours.
    MenuHandle menu(LoadMenuA(g_state.resourceLibrary, RES_MENU_MAIN));
    HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  NULL, menu.get(), instance, NULL);
    if (!window) return 0;
    menu.release();
    if (g_commandString[0] == '\0') ShowWindow(window, showState);
    UpdateWindow(window);
    return 1;
}

int BindDialUp()
{
    s_dialUpLibrary = LoadLibraryA("RASAPI32.DLL");
    if (!s_dialUpLibrary) return 0;
    g_RasDialA = (VRasDialA_t)(void*)GetProcAddress(s_dialUpLibrary, "RasDialA");
    g_RasHangUpA = (VRasHangUpA_t)(void*)GetProcAddress(s_dialUpLibrary, "RasHangUpA");
    g_RasEnumConnectionsA =
        (VRasEnumConnectionsA_t)(void*)GetProcAddress(s_dialUpLibrary, "RasEnumConnectionsA");
    g_RasEnumEntriesA = (VRasEnumEntriesA_t)(void*)GetProcAddress(s_dialUpLibrary, "RasEnumEntriesA");
    g_RasGetErrorStringA =
        (VRasGetErrorStringA_t)(void*)GetProcAddress(s_dialUpLibrary, "RasGetErrorStringA");
    return 1;
}

int ReleaseDialUp()
{
    if (s_dialUpLibrary) {
        FreeLibrary(s_dialUpLibrary);
        s_dialUpLibrary = NULL;
        g_RasDialA = NULL;
        g_RasHangUpA = NULL;
        g_RasEnumConnectionsA = NULL;
        g_RasEnumEntriesA = NULL;
        g_RasGetErrorStringA = NULL;
    }
    return 1;
}
