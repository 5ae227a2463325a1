// The status window on the real "StatusDialogBox" template, CenterWindow on the
// real desktop and the About box on the real "AboutBox" template.
#include <gtest/gtest.h>
#include <cstdio>
#include <windows.h>
#include <commctrl.h>
#include <cstring>
#include <string>
#include <vector>
#include "test_support.h"
#include "app/status_window.h"
#include "build_date.h"
#include "core/pump.h"
#include "core/window.h"
#include "app/status_window_rules.h"
#include "resources/ids.h"
#include "core/status.h"
#include "transcript/report.h"
#include "ftp/session.h"

namespace {

std::string Text(HWND window)
{
    char buf[512];
    GetWindowTextA(window, buf, sizeof buf);
    return buf;
}

std::string ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    EXPECT_TRUE(item != NULL) << "control " << id;
    return item ? Text(item) : std::string();
}

std::string Catalogue(UINT id)
{
    char buf[80];
    LoadCatalogueText(id, buf, sizeof buf);
    return buf;
}

// Where CenterWindow must put a window with rectangle w.
POINT ExpectedCentre(const RECT& w)
{
    RECT d;
    GetWindowRect(GetDesktopWindow(), &d);
    POINT p;
    p.x = d.left + (d.right - d.left) / 2 + (w.left - w.right) / 2;
    p.y = d.top + (d.bottom - d.top) / 2 + (w.top - w.bottom) / 2;
    return p;
}

class StatusWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        HMENU menu = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu != NULL);
        owner_ = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                 NULL, menu, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(owner_ != NULL);
        g_status.window = NULL;
        g_ftp.sessionOpen = 0;
        g_run.cancelRequested = 1;   // as left by an earlier operation
        g_status.statusText[0] = '\0';
        g_status.progressText[0] = '\0';
    }
    void TearDown() override
    {
        if (g_status.window) DestroyWindow(g_status.window);
        g_status.window = NULL;
        if (owner_) DestroyWindow(owner_);
        testsupport::Pump();
    }

    // Opens the status window and checks it is there.
    HWND Open(const char* text)
    {
        OpenStatusWindow(owner_, text);
        HWND w = g_status.window;
        EXPECT_TRUE(w != NULL && IsWindow(w));
        return w;
    }
    bool Greyed(int entry)
    {
        return (GetMenuState(GetMenu(owner_), (UINT)entry, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }

    HWND owner_ = NULL;
};

TEST_F(StatusWindow, OpensVisibleCentredWithTitleAndEmptyLines)
{
    HWND w = Open("Connecting to the server");
    ASSERT_TRUE(w != NULL);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetWindow(w, GW_OWNER), owner_);
    EXPECT_EQ(Text(w), Catalogue(IDS_STATUS_TITLE));
    EXPECT_FALSE(Catalogue(IDS_STATUS_TITLE).empty());
    // The reset after creation empties the lines, whatever the text was.
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "");
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "");
    EXPECT_EQ(ItemText(w, IDC_STATUS_THIRD), "");
    EXPECT_STREQ(g_status.statusText, "Connecting to the server");
    EXPECT_EQ(g_run.cancelRequested, 0);
    RECT r;
    GetWindowRect(w, &r);
    POINT c = ExpectedCentre(r);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    // Menu state 3: Exit, View log and the session entries greyed.
    EXPECT_TRUE(Greyed(CMD_EXIT));
    EXPECT_TRUE(Greyed(CMD_VIEW_LOG));
    EXPECT_TRUE(Greyed(CMD_CONNECT));
    EXPECT_TRUE(Greyed(CMD_SETTINGS));
}

TEST_F(StatusWindow, LongOpeningTextIsCut)
{
    std::string longText(300, 'q');
    Open(longText.c_str());
    EXPECT_EQ(std::string(g_status.statusText), std::string(sizeof g_status.statusText - 1, 'q'));
}

TEST_F(StatusWindow, OpeningAgainOnlyUpdatesTheStatusLine)
{
    HWND w = Open("first");
    ASSERT_TRUE(w != NULL);
    SetDlgItemTextA(w, IDC_PROGRESS_LINE, "progress stays");
    g_run.cancelRequested = 1;
    OpenStatusWindow(owner_, "second");
    EXPECT_EQ(g_status.window, w);
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "second");
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "progress stays");
    EXPECT_EQ(g_run.cancelRequested, 1);
    EXPECT_TRUE(Greyed(CMD_EXIT));
}

// Every way of pressing Cancel asks the transfer to stop and leaves the window
// open: the command itself, a click, the close box, and Escape delivered the way
// the program's loops deliver keys (the one pump, in the waits of an operation
// and in the main loop).
TEST_F(StatusWindow, CancelInEveryFormKeepsTheWindowOpen)
{
    enum How { COMMAND, CLICK, CLOSE_BOX, ESCAPE_FOCUS, ESCAPE_BUTTON, ESCAPE_DIALOG, ESCAPE_LINE, ESCAPE_MAIN_LOOP };
    struct Case { How how; const char* name; };
    const Case cases[] = {
        {COMMAND, "WM_COMMAND IDCANCEL"}, {CLICK, "BM_CLICK"}, {CLOSE_BOX, "SC_CLOSE"},
        {ESCAPE_FOCUS, "Escape to the focused window"}, {ESCAPE_BUTTON, "Escape to Cancel"},
        {ESCAPE_DIALOG, "Escape to the dialog"}, {ESCAPE_LINE, "Escape to the status line"},
        {ESCAPE_MAIN_LOOP, "Escape to the focused window, through the main loop"},
    };
    for (const Case& c : cases) {
        HWND w = Open("working");
        ASSERT_TRUE(w != NULL) << c.name;
        ASSERT_EQ(g_run.cancelRequested, 0) << c.name;
        HWND cancel = GetDlgItem(w, IDCANCEL);
        ASSERT_TRUE(cancel != NULL);
        HWND target = NULL;
        switch (c.how) {
        case COMMAND:
            SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
            break;
        case CLICK:
            SendMessageA(cancel, BM_CLICK, 0, 0);
            break;
        case CLOSE_BOX:
            SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case ESCAPE_FOCUS:
            target = GetFocus();
            ASSERT_TRUE(target != NULL) << c.name;
            EXPECT_TRUE(target == w || IsChild(w, target)) << c.name;
            break;
        case ESCAPE_BUTTON: target = cancel; break;
        case ESCAPE_DIALOG: target = w; break;
        case ESCAPE_LINE: target = GetDlgItem(w, IDC_STATUS_LINE); break;
        case ESCAPE_MAIN_LOOP: target = GetFocus(); break;
        }
        if (target) {
            PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageA(target, WM_KEYUP, VK_ESCAPE, (LPARAM)0xC0010001);
        }
        if (c.how == ESCAPE_MAIN_LOOP) {
            PostQuitMessage(3);   // taken after the keys posted before it
            EXPECT_EQ(RunMessageLoop(), 3) << c.name;
        } else {
            PumpMessages();
        }
        EXPECT_EQ(g_run.cancelRequested, 1) << c.name;
        EXPECT_EQ(g_status.window, w) << c.name;
        EXPECT_TRUE(IsWindow(w)) << c.name;
        EXPECT_TRUE(IsWindowVisible(w)) << c.name;
        CloseStatusWindow(owner_);
        EXPECT_FALSE(IsWindow(w)) << c.name;
        g_run.cancelRequested = 0;
    }
}

// Other keys reaching the focused control do nothing to the operation; Enter
// in particular does not press the default button, which is Cancel.
TEST_F(StatusWindow, OtherKeysDoNotCancel)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    HWND cancel = GetDlgItem(w, IDCANCEL);
    const WPARAM keys[] = {VK_RETURN, 'A', VK_TAB};
    for (WPARAM key : keys) {
        PostMessageA(cancel, WM_KEYDOWN, key, 0x00010001);
        PostMessageA(cancel, WM_KEYUP, key, (LPARAM)0xC0010001);
    }
    PumpMessages();
    EXPECT_EQ(g_run.cancelRequested, 0);
    EXPECT_EQ(g_status.window, w);
}

TEST_F(StatusWindow, CloseSetsCancelAndDestroys)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    EXPECT_EQ(g_run.cancelRequested, 0);
    g_ftp.sessionOpen = 1;
    CloseStatusWindow(owner_);
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(g_run.cancelRequested, 1);
    // Menu state 4 with a session: state 0 and Exit, View log enabled.
    EXPECT_FALSE(Greyed(CMD_EXIT));
    EXPECT_FALSE(Greyed(CMD_VIEW_LOG));
    EXPECT_FALSE(Greyed(CMD_DISCONNECT));
    EXPECT_TRUE(Greyed(CMD_CONNECT));

    // Closing again finds no window: only the menu state is set.
    g_ftp.sessionOpen = 0;
    g_run.cancelRequested = 0;
    CloseStatusWindow(owner_);
    EXPECT_EQ(g_run.cancelRequested, 0);
    EXPECT_FALSE(Greyed(CMD_CONNECT));
    EXPECT_TRUE(Greyed(CMD_DISCONNECT));
}

TEST_F(StatusWindow, OkDestroysWithoutCancelling)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(g_run.cancelRequested, 0);
}

TEST_F(StatusWindow, ShowsProgressAndStatusOnRequest)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    lstrcpyA(g_status.progressText, "1024 of 4096 bytes (25%)");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "1024 of 4096 bytes (25%)");
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "");

    lstrcpyA(g_status.statusText, "Sending a.txt");
    SendMessageA(w, MSG_STATUS_SHOW_TEXT, 0, 0);
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "Sending a.txt");

    SetStatusText("Receiving b.txt");
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "Receiving b.txt");

    // Buffers filled to the last byte without a terminator are shown cut,
    // never read past their end.
    memset(g_status.progressText, 'p', sizeof g_status.progressText);
    memset(g_status.statusText, 's', sizeof g_status.statusText);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    SendMessageA(w, MSG_STATUS_SHOW_TEXT, 0, 0);
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), std::string(sizeof g_status.progressText - 1, 'p'));
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), std::string(sizeof g_status.statusText - 1, 's'));
    g_status.progressText[0] = '\0';
    g_status.statusText[0] = '\0';
}

int BarPosition(HWND dialog)
{
    return (int)SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0);
}

// The bar under the progress line moves with each progress line and is
// emptied by a reset; the three lines and Cancel are all still there.
TEST_F(StatusWindow, ProgressBarMovesWithTheProgressLine)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    HWND bar = GetDlgItem(w, IDC_PROGRESS_BAR);
    ASSERT_TRUE(bar != NULL);
    char cls[32];
    GetClassNameA(bar, cls, sizeof cls);
    EXPECT_STREQ(cls, PROGRESS_CLASSA);
    EXPECT_TRUE(IsWindowVisible(bar));
    for (int id : {IDC_STATUS_LINE, IDC_PROGRESS_LINE, IDC_STATUS_THIRD, IDCANCEL})
        EXPECT_TRUE(GetDlgItem(w, id) != NULL) << id;
    // Under the progress line, above the third line.
    RECT line, barRect, third;
    GetWindowRect(GetDlgItem(w, IDC_PROGRESS_LINE), &line);
    GetWindowRect(bar, &barRect);
    GetWindowRect(GetDlgItem(w, IDC_STATUS_THIRD), &third);
    EXPECT_GE(barRect.top, line.bottom);
    EXPECT_LE(barRect.bottom, third.top);
    EXPECT_EQ(BarPosition(w), 0);
    EXPECT_EQ((int)SendMessageA(bar, PBM_GETRANGE, FALSE, 0), kProgressBarRange);

    const struct { uint64_t done, total; int position; } steps[] = {
        {1024, 4096, 250}, {4096, 4096, kProgressBarRange}, {512, 0, 0},
        {2415919104ull, 4831838208ull, 500},   // past 4 GiB
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.done);
        int before = BarPosition(w);
        SetStatusProgress(step.done, step.total);
        EXPECT_EQ(BarPosition(w), before);   // not yet: the bar moves with the line
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);   // shown with the line
        EXPECT_EQ(BarPosition(w), step.position);
    }
    SetStatusProgress(2048, 4096);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    ResetStatusWindow();
    EXPECT_EQ(BarPosition(w), 0);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    EXPECT_EQ(BarPosition(w), 0);   // the reset forgot the last position too
}

// A control of a status dialog template built in memory.
struct TemplateItem {
    int id;
    WORD cls;      // 0x0080 button, 0x0082 static
    short y;
    DWORD style;   // besides WS_CHILD | WS_VISIBLE
};

// A status dialog template with `items`, 350 by 76 units.
std::vector<WORD> StatusTemplate(const std::vector<TemplateItem>& items)
{
    std::vector<WORD> t;
    auto dword = [&t](DWORD v) { t.push_back(LOWORD(v)); t.push_back(HIWORD(v)); };
    auto align = [&t]() { if (t.size() % 2) t.push_back(0); };
    dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    dword(0);
    t.push_back((WORD)items.size());                  // controls
    for (short v : {0, 0, 350, 76}) t.push_back((WORD)v);
    t.push_back(0);                                   // no menu
    t.push_back(0);                                   // the standard class
    t.push_back(0);                                   // no title
    for (const auto& item : items) {
        align();
        dword(WS_CHILD | WS_VISIBLE | item.style);
        dword(0);
        for (short v : {(short)7, item.y, (short)100, (short)10}) t.push_back((WORD)v);
        t.push_back((WORD)item.id);
        t.push_back(0xFFFF);
        t.push_back(item.cls);                        // static or button
        t.push_back(0);                               // no text
        t.push_back(0);                               // no creation data
    }
    return t;
}

// A status dialog template as an older resource library has it: the three
// lines and Cancel, no bar.
std::vector<WORD> TemplateWithoutBar()
{
    return StatusTemplate({{IDC_STATUS_LINE, 0x0082, 7, 0}, {IDC_PROGRESS_LINE, 0x0082, 20, 0},
                           {IDC_STATUS_THIRD, 0x0082, 33, 0}, {IDCANCEL, 0x0080, 55, 0}});
}

// Tab moves the focus between the status window's controls as in any dialog,
// from the pump the operations' waits use (a library's template may have more
// than Cancel to stop at), and it is no Cancel.
TEST_F(StatusWindow, TabMovesTheFocus)
{
    const int kOther = 100;   // a second button, which the shipped template lacks
    std::vector<WORD> t = StatusTemplate({{IDC_STATUS_LINE, 0x0082, 7, 0},
                                          {IDCANCEL, 0x0080, 40, WS_TABSTOP | BS_DEFPUSHBUTTON},
                                          {kOther, 0x0080, 55, WS_TABSTOP}});
    HWND w = CreateDialogIndirectParamA(GetModuleHandleA(NULL), reinterpret_cast<LPCDLGTEMPLATEA>(&t[0]),
                                        owner_, StatusDialogProc, 0);
    ASSERT_TRUE(w != NULL);
    HWND cancel = GetDlgItem(w, IDCANCEL), other = GetDlgItem(w, kOther);
    SetFocus(cancel);
    ASSERT_EQ(GetFocus(), cancel);
    const HWND expected[] = {other, cancel};
    for (HWND next : expected) {
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageA(GetFocus(), WM_KEYUP, VK_TAB, (LPARAM)0xC00F0001);
        PumpMessages();
        EXPECT_EQ(GetFocus(), next);
    }
    EXPECT_EQ(g_run.cancelRequested, 0);
    EXPECT_EQ(g_status.window, w);
}

TEST_F(StatusWindow, WorksWithATemplateThatHasNoBar)
{
    std::vector<WORD> t = TemplateWithoutBar();
    HWND w = CreateDialogIndirectParamA(GetModuleHandleA(NULL), reinterpret_cast<LPCDLGTEMPLATEA>(&t[0]),
                                        owner_, StatusDialogProc, 0);
    ASSERT_TRUE(w != NULL);
    EXPECT_EQ(g_status.window, w);
    EXPECT_TRUE(GetDlgItem(w, IDC_PROGRESS_BAR) == NULL);
    lstrcpyA(g_status.progressText, "1024 of 4096 bytes (25%)");
    SetStatusProgress(1024, 4096);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(STATUS_CMD_PROGRESS, 0), 0);
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "1024 of 4096 bytes (25%)");
    ResetStatusWindow();
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(g_run.cancelRequested, 1);
    CloseStatusWindow(owner_);
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_FALSE(IsWindow(w));
    g_status.progressText[0] = '\0';
}

TEST_F(StatusWindow, ResetEmptiesTheLinesAndRestoresTheTitle)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    SetWindowTextA(w, "something else");
    SetDlgItemTextA(w, IDC_STATUS_LINE, "one");
    SetDlgItemTextA(w, IDC_PROGRESS_LINE, "two");
    SetDlgItemTextA(w, IDC_STATUS_THIRD, "three");
    g_run.cancelRequested = 1;
    ResetStatusWindow();
    EXPECT_EQ(Text(w), Catalogue(IDS_STATUS_TITLE));
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "");
    EXPECT_EQ(ItemText(w, IDC_PROGRESS_LINE), "");
    EXPECT_EQ(ItemText(w, IDC_STATUS_THIRD), "");
    EXPECT_EQ(g_run.cancelRequested, 1);
    EXPECT_EQ(g_status.window, w);
}

BOOL CALLBACK CountDialogs(HWND w, LPARAM p)
{
    char cls[32];
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") == 0) ++*reinterpret_cast<int*>(p);
    return TRUE;
}

int ThreadDialogs()
{
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountDialogs, reinterpret_cast<LPARAM>(&n));
    return n;
}

// A library without the template: the operation goes on without a window.
TEST_F(StatusWindow, MissingTemplateRunsWithoutAWindow)
{
    HINSTANCE library = g_run.resourceLibrary;
    g_run.resourceLibrary = GetModuleHandleA(NULL);   // the test exe has no such template
    int before = ThreadDialogs();
    OpenStatusWindow(owner_, "no window");
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_EQ(ThreadDialogs(), before);
    EXPECT_STREQ(g_status.statusText, "no window");
    EXPECT_EQ(g_run.cancelRequested, 0);
    EXPECT_TRUE(Greyed(CMD_EXIT));
    OpenStatusWindow(owner_, "again");
    ResetStatusWindow();
    SetStatusText("status");
    EXPECT_TRUE(g_status.window == NULL);
    CloseStatusWindow(owner_);
    g_run.resourceLibrary = library;
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_EQ(g_run.cancelRequested, 0);
    EXPECT_FALSE(Greyed(CMD_EXIT));
    EXPECT_FALSE(Greyed(CMD_CONNECT));
}

// Owned windows go with their owner; the handle must not outlive the window.
TEST_F(StatusWindow, DestroyedWithItsOwnerLeavesNoStaleHandle)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    DestroyWindow(owner_);
    owner_ = NULL;
    EXPECT_FALSE(IsWindow(w));
    EXPECT_TRUE(g_status.window == NULL);
}

// Minimising the status window, as its title bar's button does, is neither a
// Cancel nor a close: it stays the status window through it, and restored it
// shows its lines again, paints whole and still cancels. (A minimised window
// has no client area to paint today, so the icon its painting would draw
// cannot be seen here.)
TEST_F(StatusWindow, MinimisedStaysTheStatusWindowAndComesBackWhole)
{
    HWND w = Open("working");
    ASSERT_TRUE(w != NULL);
    g_appIcon = LoadIconA(g_run.resourceLibrary, MAKEINTRESOURCEA(IDI_APP));
    EXPECT_TRUE(g_appIcon != NULL);
    lstrcpyA(g_status.statusText, "Sending order.txt");
    SendMessageA(w, MSG_STATUS_SHOW_TEXT, 0, 0);
    ASSERT_EQ(ItemText(w, IDC_STATUS_LINE), "Sending order.txt");
    g_run.cancelRequested = 0;
    SendMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(w));
    InvalidateRect(w, NULL, TRUE);
    UpdateWindow(w);
    testsupport::Pump();
    RECT r;
    EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(g_status.window, w);
    EXPECT_EQ(g_run.cancelRequested, 0);
    SendMessageA(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(w));
    InvalidateRect(w, NULL, TRUE);
    UpdateWindow(w);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(g_status.window, w);
    EXPECT_EQ(ItemText(w, IDC_STATUS_LINE), "Sending order.txt");
    EXPECT_EQ(g_run.cancelRequested, 0);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(w, IDCANCEL));
    EXPECT_EQ(g_run.cancelRequested, 1);
    g_appIcon = NULL;
}

HWND Popup(int x, int y, int width, int height, DWORD exStyle = 0)
{
    return CreateWindowExA(exStyle, "STATIC", "", WS_POPUP, x, y, width, height, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

TEST(Centring, PlacesTheCentreOnTheDesktopWithoutResizing)
{
    RECT d;
    GetWindowRect(GetDesktopWindow(), &d);
    std::printf("desktop %ld,%ld - %ld,%ld\n", d.left, d.top, d.right, d.bottom);
    ASSERT_GT(d.right - d.left, 0);
    struct Size { int w, h; } sizes[] = {{200, 100}, {201, 101}, {1, 1}, {333, 77}};
    for (const Size& s : sizes) {
        HWND w = Popup(37, 55, s.w, s.h);
        ASSERT_TRUE(w != NULL);
        RECT before;
        GetWindowRect(w, &before);
        CenterWindow(w);
        RECT r;
        GetWindowRect(w, &r);
        POINT c = ExpectedCentre(before);
        EXPECT_EQ(r.left, c.x) << s.w;
        EXPECT_EQ(r.top, c.y) << s.h;
        EXPECT_EQ(r.right - r.left, s.w);
        EXPECT_EQ(r.bottom - r.top, s.h);
        if (d.left == 0 && d.right == 1024 && s.w == 200) {
            EXPECT_EQ(r.left, 412);
        }
        DestroyWindow(w);
    }
}

TEST(Centring, LargerThanTheDesktopGoesNegative)
{
    RECT d;
    GetWindowRect(GetDesktopWindow(), &d);
    int dw = d.right - d.left, dh = d.bottom - d.top;
    HWND w = Popup(0, 0, dw + 400, dh + 300);
    ASSERT_TRUE(w != NULL);
    RECT before;
    GetWindowRect(w, &before);
    ASSERT_EQ(before.right - before.left, dw + 400);
    CenterWindow(w);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, d.left - 200);
    EXPECT_EQ(r.top, d.top - 150);
    DestroyWindow(w);
}

// The z-order is left alone: a topmost window stays topmost.
TEST(Centring, KeepsTheZOrder)
{
    HWND w = Popup(0, 0, 50, 50, WS_EX_TOPMOST);
    ASSERT_TRUE(w != NULL);
    CenterWindow(w);
    EXPECT_TRUE((GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    DestroyWindow(w);
}

// The test program has no version resource of its own: the box says so
// with "?" rather than a number written into the code (the program's own
// box is checked end to end).
std::string ExpectedVersion()
{
    char format[80], text[1024];
    LoadCatalogueText(IDS_ABOUT_VERSION, format, sizeof format);
    wsprintfA(text, format, "?");
    return text;
}

TEST(AboutBox, ShowsProductBuildVersionAndTitle)
{
    ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
    HWND about = CreateDialogParamA(g_run.resourceLibrary, RES_DLG_ABOUT, NULL, AboutDialogProc, 0);
    ASSERT_TRUE(about != NULL);
    ASSERT_FALSE(Catalogue(IDS_ABOUT_PRODUCT).empty());
    // The date of the build, not one written into the code.
    EXPECT_EQ(ItemText(about, IDC_ABOUT_PRODUCT),
              Catalogue(IDS_ABOUT_PRODUCT) + " " + VARNEL_BUILD_DATE + " " + VARNEL_BUILD_TIME);
    EXPECT_EQ(std::string(VARNEL_BUILD_DATE).size(), 11u) << VARNEL_BUILD_DATE;
    EXPECT_EQ(ItemText(about, IDC_ABOUT_VERSION), ExpectedVersion());
    EXPECT_EQ(ItemText(about, IDC_ABOUT_TITLE), Catalogue(IDS_TITLE));
    EXPECT_FALSE(Catalogue(IDS_TITLE).empty());
    RECT r;
    GetWindowRect(about, &r);
    POINT c = ExpectedCentre(r);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    DestroyWindow(about);
}

// OK and Cancel (Escape: the box has no Cancel button) both end it with 1.
TEST(AboutBox, ModalEndsWithOneForOkAndCancel)
{
    ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
    const int buttons[] = {IDOK, IDCANCEL};
    for (int button : buttons) {
        testsupport::DialogWatcher about({IDC_ABOUT_VERSION}, button, IDC_ABOUT_VERSION);
        INT_PTR result = DialogBoxParamA(g_run.resourceLibrary, RES_DLG_ABOUT, NULL, AboutDialogProc, 0);
        EXPECT_EQ(result, 1) << "button " << button;
        EXPECT_EQ(about.Count(), 1u) << "the box came up once";
    }
}

} // namespace
