#include "startup.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/catalogue_sizes.h"
#include "../core/handles.h"
#include "cmdline.h"
#include "usage.h"
#include "../core/window.h"
#include "main_window.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"

namespace {

// Start-up's own state, set once before the message loop: what the command
// line could not hold whole (CMDLINE_CUT_* bits), and whether -? or /? asked
// for the usage box.
int s_commandLineCuts;
int s_usageRequested;

// Room for every usage line of the catalogue, laid out as a table.
const int kUsageTextSize = 2048;

// The usage lines of the catalogue as one table (usage.h).
void ComposeUsage(char* out, int size)
{
    const int count = IDS_USAGE_LAST - IDS_USAGE_FIRST + 1;
    char lines[count][CATALOGUE_TEXT_MAX];
    const char* pointers[count];
    for (int i = 0; i < count; ++i) {
        UINT id = IDS_USAGE_FIRST + i;
        LoadCatalogueText(id, lines[i], sizeof lines[i]);
        pointers[i] = lines[i];
    }
    FormatUsageTable(pointers, count, out, size);
}

// Fits the text control to the table in the fixed-width font, the box
// around it, and the OK button centred under it.
void FitUsageBox(HWND dialog, HWND text, const char* table)
{
    HFONT font = (HFONT)GetStockObject(ANSI_FIXED_FONT);
    SendMessageA(text, WM_SETFONT, (WPARAM)font, FALSE);
    RECT need = {0, 0, 0, 0};
    {
        WindowDC dc(text);
        if (!dc) return;
        HGDIOBJ old = SelectObject(dc.get(), font);
        DrawTextA(dc.get(), table, -1, &need, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc.get(), old);
    }

    RECT units = {7, 7, 50, 14};   // margin; button width and height
    MapDialogRect(dialog, &units);
    const int margin = units.left, buttonWidth = units.right, buttonHeight = units.bottom;
    const int width = need.right + 2 * margin, height = need.bottom + 3 * margin + buttonHeight;
    MoveWindow(text, margin, margin, need.right, need.bottom, FALSE);
    HWND ok = GetDlgItem(dialog, IDOK);
    if (ok) MoveWindow(ok, (width - buttonWidth) / 2, need.bottom + 2 * margin, buttonWidth, buttonHeight, FALSE);
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(dialog, GWL_EXSTYLE));
    SetWindowPos(dialog, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

INT_PTR CALLBACK UsageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const char* table = reinterpret_cast<const char*>(lParam);
        char caption[CATALOGUE_TEXT_MAX];
        LoadCatalogueText(IDS_TITLE, caption, sizeof caption);
        SetWindowTextA(dialog, caption);
        HWND text = GetDlgItem(dialog, IDC_USAGE_TEXT);
        if (text) {
            SetWindowTextA(text, table);
            FitUsageBox(dialog, text, table);
        }
        CenterWindow(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

void ParseCommandLine()
{
    CommandLineTargets t;
    t.commandString = g_commandString; t.commandStringSize = sizeof g_commandString;
    t.rdocsMode = &g_run.rdocsMode;
    t.unattended = &g_run.unattended;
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
    char table[kUsageTextSize];
    ComposeUsage(table, sizeof table);
    INT_PTR shown = DialogBoxParamA(g_run.resourceLibrary, RES_DLG_USAGE, NULL, UsageDialogProc,
                                    reinterpret_cast<LPARAM>(table));
    if (shown != -1) return;
    // A resource library without the box: the same table in a message box.
    char caption[CATALOGUE_TEXT_MAX];
    LoadCatalogueText(IDS_TITLE, caption, sizeof caption);
    MessageBoxA(NULL, table, caption, MB_OK | MB_ICONINFORMATION);
}

int RegisterMainClass(HINSTANCE instance)
{
    g_run.resourceLibrary = LoadLibraryA("langftp.dll");
    if (!g_run.resourceLibrary) {
        // Unattended, nobody would answer the box: the exit code alone tells.
        if (!g_run.unattended)
            MessageBoxA(NULL, "Unable to Load LANGFTP.DLL", "Fatal Error!", MB_ICONERROR);
        return 0;
    }
    g_appIcon = LoadIconA(g_run.resourceLibrary, MAKEINTRESOURCEA(IDI_APP));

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
    LoadCatalogueText(IDS_TITLE, title, sizeof title);
    // The window owns the menu once it exists; until then the menu is ours.
    MenuHandle menu(LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN));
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

