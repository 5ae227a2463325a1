#include "startup.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/catalogue_sizes.h"
#include "../core/handles.h"
#include "cmdline.h"
#include "main_window.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"

namespace {

// Start-up's own state, set once before the message loop: what the command
// line could not hold whole (CMDLINE_CUT_* bits), and whether -? or /? asked
// for the usage box.
int s_commandLineCuts;
int s_usageRequested;

// One usage line per switch and batch word, then the exit codes: together
// well within one formatted text.
void AppendUsageLine(char* out, int size, int& length, UINT id)
{
    char line[CATALOGUE_TEXT_MAX];
    int n = LoadCatalogueText(id, line, CatalogueLoadSize(id));
    if (length > 0 && length < size - 1) out[length++] = '\n';
    for (int i = 0; i < n && length < size - 1; ++i) out[length++] = line[i];
    out[length] = '\0';
}

} // namespace

void ParseCommandLine()
{
    CommandLineTargets t;
    t.commandString = g_commandString; t.commandStringSize = sizeof g_commandString;
    t.rdocsMode = &g_state.rdocsMode;
    t.unattended = &g_state.unattended;
    t.usage = &s_usageRequested;
    t.host = g_settings.Host;         t.hostSize = sizeof g_settings.Host;
    t.password = g_settings.Password; t.passwordSize = sizeof g_settings.Password;
    t.user = g_settings.User;         t.userSize = sizeof g_settings.User;
    s_commandLineCuts = ParseCommandLineText(g_commandLine, t);
}

int CommandLineCuts()
{
    return s_commandLineCuts;
}

int UsageRequested()
{
    return s_usageRequested;
}

void ShowUsage()
{
    char text[CATALOGUE_TEXT_MAX];
    int length = 0;
    text[0] = '\0';
    for (UINT id = IDS_USAGE_FIRST; id <= IDS_USAGE_LAST; ++id)
        AppendUsageLine(text, sizeof text, length, id);
    char caption[CATALOGUE_TEXT_MAX];
    LoadCatalogueText(IDS_TITLE, caption, CatalogueLoadSize(IDS_TITLE));
    MessageBoxA(NULL, text, caption, MB_OK | MB_ICONINFORMATION);
}

int RegisterMainClass(HINSTANCE instance)
{
    g_state.resourceLibrary = LoadLibraryA("langftp.dll");
    if (!g_state.resourceLibrary) {
        // Unattended, nobody would answer the box: the exit code alone tells.
        if (!g_state.unattended)
            MessageBoxA(NULL, "Unable to Load LANGFTP.DLL", "Fatal Error!", MB_ICONERROR);
        return 0;
    }
    g_appIcon = LoadIconA(g_state.resourceLibrary, MAKEINTRESOURCEA(IDI_APP));

    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.style = 0;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = MAIN_WINDOW_EXTRA_BYTES;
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
    char title[CATALOGUE_TEXT_MAX];
    LoadCatalogueText(IDS_TITLE, title, CatalogueLoadSize(IDS_TITLE));
    // The window owns the menu once it exists; until then the menu is ours.
    MenuHandle menu(LoadMenuA(g_state.resourceLibrary, RES_MENU_MAIN));
    HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, title, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  NULL, menu.get(), instance, NULL);
    if (!window) return 0;
    menu.release();
    // A batch run, or a start that failed as one, shows the window itself.
    if (g_commandString[0] == '\0' && !CommandLineCuts()) ShowWindow(window, showState);
    UpdateWindow(window);
    return 1;
}

