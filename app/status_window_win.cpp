// The status window that frames every operation and the About box.
#include "status_window.h"

#include <commctrl.h>

#include "status_window_rules.h"
#include "menu_state.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/pump.h"
#include "../core/status.h"
#include "../core/window.h"
#include "../dialup/dialup.h"
#include "resources/ids.h"
// The date of the sources built, written by the build (cmake/build_date.cmake).
#include "build_date.h"
#include "transcript/report_lines.h"

StatusWindowState g_status;

namespace {

const char kBuildDate[] = VARNEL_BUILD_DATE;
const char kBuildTime[] = VARNEL_BUILD_TIME;

// The program's version, as its version resource gives it: the one place it
// is written. "?" in a program without one.
void ProgramVersion(char* out, int size)
{
    lstrcpynA(out, "?", size);
    HMODULE self = GetModuleHandleA(NULL);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = found ? LoadResource(self, found) : NULL;
    const void* bytes = loaded ? LockResource(loaded) : NULL;
    if (bytes) VersionResourceText(bytes, SizeofResource(self, found), out, (size_t)size);
    if (!out[0]) lstrcpynA(out, "?", size);
}

// The bar position the next progress line brings along.
int s_barPosition;

// The rate of the transfer whose progress the window shows.
RateMeter s_meter;

// The progress bar's window class lives in the common controls library. It is
// loaded (and kept) at run time rather than linked: without it the status
// window still opens from a template that has no bar.
void RegisterProgressBarClass()
{
    static bool done = false;
    if (done) return;
    done = true;
    typedef BOOL(WINAPI * InitControls)(const INITCOMMONCONTROLSEX*);
    HMODULE library = LoadLibraryA("comctl32.dll");
    InitControls init = library ? (InitControls)GetProcAddress(library, "InitCommonControlsEx") : NULL;
    if (!init) return;
    INITCOMMONCONTROLSEX classes;
    classes.dwSize = sizeof classes;
    classes.dwICC = ICC_PROGRESS_CLASS;
    init(&classes);
}

// The status window's controls, found once when it opens: looking one up by
// its number is a round trip to the window server under Wine, and a list run
// shows several lines per file. A control the template lacks stays NULL.
struct StatusControls {
    HWND dialog;
    HWND statusLine;
    HWND progressLine;
    HWND third;
    HWND bar;
};
StatusControls s_controls;

void FindStatusControls(HWND dialog)
{
    s_controls.dialog = dialog;
    s_controls.statusLine = GetDlgItem(dialog, IDC_STATUS_LINE);
    s_controls.progressLine = GetDlgItem(dialog, IDC_PROGRESS_LINE);
    s_controls.third = GetDlgItem(dialog, IDC_STATUS_THIRD);
    s_controls.bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
}

// The controls of `dialog`: the ones found when it opened, or (for another
// status dialog, which only tests make) looked up now.
StatusControls ControlsOf(HWND dialog)
{
    if (dialog == s_controls.dialog) return s_controls;
    StatusControls c = {dialog, GetDlgItem(dialog, IDC_STATUS_LINE),
                        GetDlgItem(dialog, IDC_PROGRESS_LINE), GetDlgItem(dialog, IDC_STATUS_THIRD),
                        GetDlgItem(dialog, IDC_PROGRESS_BAR)};
    return c;
}

// A resource library without the bar has no such control: nothing is shown
// then. An unchanged position is not set again (a repaint each time).
void ShowBar(HWND bar, int position)
{
    if (bar && (int)SendMessageA(bar, PBM_GETPOS, 0, 0) != position)
        SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
}

// Sets a window's text only when it differs from what the window shows.
// Reading the text stays inside the process; setting it is a round trip to
// the window server and a repaint, and a list run resets the window and sets
// its lines several times per file, mostly to what they already are.
void ShowText(HWND window, const char* text)
{
    if (!window) return;   // a control the template does not have
    char shown[sizeof g_status.statusText];
    int n = GetWindowTextA(window, shown, sizeof shown);
    if (n < (int)sizeof shown - 1 && lstrcmpA(shown, text) == 0) return;
    SetWindowTextA(window, text);
}

// Shows a shared text buffer in a control, read only up to the buffer's size
// so that an unterminated buffer cannot run past its end.
void ShowBufferText(HWND control, const char* text, int size)
{
    char buf[84];
    if (size > (int)sizeof buf) size = (int)sizeof buf;
    lstrcpynA(buf, text, size);
    ShowText(control, buf);
}

void SetStatusTitle(HWND dialog)
{
    char title[80];
    LoadCatalogueText(IDS_STATUS_TITLE, title, sizeof title);
    ShowText(dialog, title);
}

void RequestCancel()
{
    // Counted: a second Cancel gives up the wait for the server's answer to
    // the first.
    if (g_run.cancelRequested < 2) g_run.cancelRequested++;
    CancelDial();       // a dial in progress stops too
}

void DestroyStatusWindow(HWND dialog)
{
    g_status.window = NULL;
    DestroyWindow(dialog);
}

void ShowStatusLine(const char* text)
{
    if (!g_status.window) return;
    if (text != g_status.statusText)
        CopyBounded(g_status.statusText, sizeof g_status.statusText, text);
    SendMessageA(g_status.window, MSG_STATUS_SHOW_TEXT, 0, 0);
}

// Between the progress line and its figures: a middle dot where the ANSI
// code page has one, else a comma.
const char* FigureSeparator()
{
    static char separator[8];
    if (!separator[0]) {
        char dot[4];
        if (AnsiCharacter(0x00B7, dot, sizeof dot)) FormatText(separator, sizeof separator, " %s ", dot);
        else lstrcpynA(separator, ", ", sizeof separator);
    }
    return separator;
}

// The progress line with the rate and the time left added. The rate comes
// only where the line shows the counts as bytes.
void AddFigures(const char* line, uint64_t done, uint64_t total, char* out, int size)
{
    AddRateSample(&s_meter, GetTickCount(), done, total);
    char rate[32] = "";
    char left[CATALOGUE_TEXT_MAX] = "";
    uint64_t bytesPerSecond, seconds;
    if (LineShowsCount(line, total ? total : done) && MeterRate(&s_meter, &bytesPerSecond))
        FormatByteRate(bytesPerSecond, rate, sizeof rate);
    if (MeterSecondsLeft(&s_meter, &seconds)) {
        char time[32];
        FormatTimeLeft(seconds, time, sizeof time);
        FormatCatalogue(left, sizeof left, IDS_PROGRESS_LEFT, time);
    }
    ComposeProgressLine(out, (size_t)size, line, FigureSeparator(), rate, left);
}

// What the subsystems see of the status window (core/status.h).
class StatusWindowDisplay : public StatusDisplay {
public:
    void Begin(HWND owner, const char* text) override { OpenStatusWindow(owner, text); }
    void End(HWND owner) override { CloseStatusWindow(owner); }
    void Reset() override { ResetStatusWindow(); }
    void ShowText(const char* text) override { ShowStatusLine(text); }
    void ShowProgress(const char* line, uint64_t done, uint64_t total) override
    {
        if (!g_status.window) return;
        char figured[sizeof g_status.progressText];
        AddFigures(line, done, total, figured, sizeof figured);
        CopyBounded(g_status.progressText, sizeof g_status.progressText, figured);
        SetStatusProgress(done, total);
        SendMessageA(g_status.window, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    }
};

StatusWindowDisplay s_display;

} // namespace

void RegisterStatusWindow()
{
    SetStatusDisplay(&s_display);
}

void OpenStatusWindow(HWND window, const char* text)
{
    if (!text) text = "";
    RegisterStatusWindow();
    SetMenuState(window, MENU_STATUS_OPENING);
    if (g_status.window) {
        ShowStatusLine(text);
        return;
    }
    lstrcpynA(g_status.statusText, text, sizeof g_status.statusText);
    g_run.cancelRequested = 0;
    RegisterProgressBarClass();
    // The window's own initialisation records its handle.
    CreateDialogParamA(g_run.resourceLibrary, RES_DLG_STATUS, window, StatusDialogProc, 0);
    ResetStatusWindow();
}

void CloseStatusWindow(HWND window)
{
    SetMenuState(window, MENU_STATUS_CLOSING);
    if (g_status.window)
        SendMessageA(g_status.window, WM_COMMAND, MAKEWPARAM(STATUS_CMD_CLOSE, 0), 0);
}

void SetStatusProgress(uint64_t done, uint64_t total)
{
    s_barPosition = ProgressBarPosition(done, total);
}

void ShowStatusNote(const char* text)
{
    if (g_status.window) ShowText(ControlsOf(g_status.window).third, text ? text : "");
}

int AnsiCharacter(WCHAR c, char* out, int size)
{
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    BOOL substituted = FALSE;
    char bytes[8];
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, NULL, &substituted);
    if (n <= 0 || substituted || n >= size) return 0;
    CopyMemory(out, bytes, n);
    out[n] = '\0';
    return 1;
}

void ResetStatusWindow()
{
    if (g_status.window)
        SendMessageA(g_status.window, WM_COMMAND, MAKEWPARAM(STATUS_CMD_RESET, 0), 0);
}

INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        FindStatusControls(dialog);
        ShowBufferText(s_controls.statusLine, g_status.statusText, sizeof g_status.statusText);
        g_status.window = dialog;
        g_run.cancelRequested = 0;
        SetStatusTitle(dialog);
        if (s_controls.bar) SendMessageA(s_controls.bar, PBM_SETRANGE32, 0, kProgressBarRange);
        s_barPosition = 0;
        ResetRateMeter(&s_meter);
        ShowBar(s_controls.bar, 0);
        // Tab and Escape as in any dialog, from whichever loop serves it.
        SetKeyboardDialog(dialog);
        return TRUE;

    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:
            // The operation that is running sees the flag and ends; its caller
            // closes the window.
            RequestCancel();
            return FALSE;
        case STATUS_CMD_RESET: {
            StatusControls c = ControlsOf(dialog);
            SetStatusTitle(dialog);
            ShowText(c.statusLine, "");
            ShowText(c.progressLine, "");
            ShowText(c.third, "");
            ResetRateMeter(&s_meter);
            s_barPosition = 0;
            ShowBar(c.bar, 0);
            return FALSE;
        }
        case STATUS_CMD_PROGRESS: {
            StatusControls c = ControlsOf(dialog);
            ShowBufferText(c.progressLine, g_status.progressText, sizeof g_status.progressText);
            ShowBar(c.bar, s_barPosition);
            return FALSE;
        }
        case STATUS_CMD_CLOSE:
            RequestCancel();
            DestroyStatusWindow(dialog);
            return TRUE;
        case IDOK:
            DestroyStatusWindow(dialog);
            return TRUE;
        default:
            return FALSE;
        }

    case MSG_STATUS_SHOW_TEXT:
        ShowBufferText(ControlsOf(dialog).statusLine, g_status.statusText, sizeof g_status.statusText);
        return FALSE;

    case WM_PAINT:
        if (IsIconic(dialog)) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(dialog, &ps);
            if (dc && g_appIcon) DrawIcon(dc, 2, 2, g_appIcon);
            EndPaint(dialog, &ps);
        }
        return FALSE;

    case WM_DESTROY:
        // Destroyed along with its owner: never leave a stale handle behind.
        if (g_status.window == dialog) g_status.window = NULL;
        if (s_controls.dialog == dialog) ZeroMemory(&s_controls, sizeof s_controls);
        ClearKeyboardDialog(dialog);
        return FALSE;

    default:
        return FALSE;
    }
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    char text[80];
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(dialog);
        LoadCatalogueText(IDS_ABOUT_PRODUCT, text, sizeof text);
        char product[CATALOGUE_TEXT_MAX];
        FormatText(product, sizeof product, "%s %s %s", text, kBuildDate,
                   kBuildTime);
        SetDlgItemTextA(dialog, IDC_ABOUT_PRODUCT, product);
        char version[32];
        ProgramVersion(version, sizeof version);
        SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, Formatted(IDS_ABOUT_VERSION, version).c_str());
        LoadCatalogueText(IDS_TITLE, text, sizeof text);
        SetDlgItemTextA(dialog, IDC_ABOUT_TITLE, text);
        return TRUE;

    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;

    default:
        return FALSE;
    }
}
