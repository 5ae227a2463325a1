// The transcript on a real (hidden) window: record, font, size, scroll bars,
// writing and painting through the platform.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/win/test_support.h"
#include "tests/win/transcript_test_window.h"

namespace {

using testsupport::FullRow;
using testsupport::ScreenRow;

int DisplayDpi()
{
    WindowDC dc(NULL);
    return GetDeviceCaps(dc.get(), LOGPIXELSY);
}

// The transcript's font height for the display: 14 pixels at 96 dots per inch.
int ScaledFontHeight()
{
    return MulDiv(14, DisplayDpi(), 96);
}

// The cell a font gives: its average character width and its line height.
struct Cell {
    int width;
    int height;
};

Cell CellOf(HWND window, HFONT font)
{
    WindowDC dc(window);
    HGDIOBJ old = SelectObject(dc.get(), font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc.get(), &tm);
    SelectObject(dc.get(), old);
    Cell c = {(int)tm.tmAveCharWidth, (int)(tm.tmHeight + tm.tmExternalLeading)};
    return c;
}

class Transcript : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = testsupport::CreateTranscriptTestWindow();
        ASSERT_TRUE(window != NULL);
        t = FindTranscript(window);
        ASSERT_TRUE(t != NULL);
    }
    void TearDown() override
    {
        if (window) DestroyWindow(window);
    }
    void Write(const std::string& s) { EXPECT_EQ(WriteTranscript(window, s.data(), (int)s.size()), 1); }
    RECT Client()
    {
        RECT r;
        GetClientRect(window, &r);
        return r;
    }
    // Every row written: the vertical range covers the whole screen.
    void FillScreen()
    {
        for (int i = 0; i < kScreenRows - 1; i++) Write("row\r\n");
        ASSERT_EQ(t->geometry.cursorRow, kScreenRows - 1);
    }
    void SetOuterSize(int width, int height)
    {
        SetWindowPos(window, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND window = NULL;
    TranscriptBuffer* t = NULL;
};

TEST_F(Transcript, CreationFillsTheRecordInSlotZero)
{
    EXPECT_EQ(reinterpret_cast<TranscriptBuffer*>(GetWindowLongPtrA(window, 0)), t);
    EXPECT_TRUE(t->font.get() != NULL);
    LOGFONTA wanted;
    ZeroMemory(&wanted, sizeof wanted);
    wanted.lfHeight = ScaledFontHeight();
    wanted.lfPitchAndFamily = 0x31;
    EXPECT_EQ(memcmp(&t->fontDescription, &wanted, sizeof wanted), 0);
    EXPECT_EQ(t->textColour, (COLORREF)0);
    for (int i = 0; i < kScreenBytes; i++) ASSERT_EQ(t->screen[i], ' ') << i;
    EXPECT_EQ(t->geometry.cursorRow, 0);
    EXPECT_EQ(t->geometry.cursorColumn, 0);
    EXPECT_GT(t->geometry.charWidth, 0);
    EXPECT_GT(t->geometry.lineHeight, 0);

    // The font's own metrics give the cell size.
    Cell cell = CellOf(window, t->font.get());
    EXPECT_EQ(t->geometry.charWidth, cell.width);
    EXPECT_EQ(t->geometry.lineHeight, cell.height);
}

// Each font applied gives the cells its own metrics: a taller font, taller
// (and wider) cells.
TEST_F(Transcript, TheCellsFollowTheFont)
{
    const int heights[] = {ScaledFontHeight(), 21, 28, 42, 10};
    int previousHeight = 0, previousLine = 0, previousWidth = 0;
    for (int height : heights) {
        t->fontDescription.lfHeight = height;
        ASSERT_EQ(ApplyTranscriptFont(window, t), 1);
        Cell cell = CellOf(window, t->font.get());
        EXPECT_EQ(t->geometry.charWidth, cell.width) << height;
        EXPECT_EQ(t->geometry.lineHeight, cell.height) << height;
        if (previousHeight && height > previousHeight) {
            EXPECT_GT(t->geometry.lineHeight, previousLine) << height;
            EXPECT_GE(t->geometry.charWidth, previousWidth) << height;
        } else if (previousHeight && height < previousHeight) {
            EXPECT_LT(t->geometry.lineHeight, previousLine) << height;
        }
        previousHeight = height;
        previousLine = t->geometry.lineHeight;
        previousWidth = t->geometry.charWidth;
    }
    // Under a child of the case below: the display really has the scale it set.
    std::string expected = testsupport::Env("VARNEL_EXPECT_DPI");
    if (!expected.empty()) {
        EXPECT_EQ(DisplayDpi(), atoi(expected.c_str()));
    }
    std::string smaller = testsupport::Env("VARNEL_LINE_AT_96_DPI");
    if (!smaller.empty()) {
        // What a fresh transcript starts with: 14 pixels scaled by 1.5.
        HWND fresh = testsupport::CreateTranscriptTestWindow();
        ASSERT_TRUE(fresh != NULL);
        TranscriptBuffer* f = FindTranscript(fresh);
        ASSERT_TRUE(f != NULL);
        EXPECT_EQ(f->fontDescription.lfHeight, 21);
        EXPECT_GE(f->geometry.lineHeight * 4, atoi(smaller.c_str()) * 5);
        DestroyWindow(fresh);
    }
}

// At a display scale of 150% (144 dots per inch, a setting a process reads
// when it starts) the transcript's font and cells are half as tall again.
// The scale is set in this case's own prefix, and the case above runs under
// it in a process of its own.
TEST(TranscriptDisplayScale, TheFontGrowsWithTheDisplayScale)
{
    HWND window = testsupport::CreateTranscriptTestWindow();
    ASSERT_TRUE(window != NULL);
    int lineAt96 = FindTranscript(window)->geometry.lineHeight;
    DestroyWindow(window);
    ASSERT_EQ(DisplayDpi(), 96);

    const char* keys[] = {"Control Panel\\Desktop",
                          "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"};
    HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (int i = 0; i < 2; i++) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(roots[i], keys[i], 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL),
                  ERROR_SUCCESS) << keys[i];
        DWORD dpi = 144;
        EXPECT_EQ(RegSetValueExA(key, "LogPixels", 0, REG_DWORD, (const BYTE*)&dpi, sizeof dpi),
                  ERROR_SUCCESS) << keys[i];
        RegCloseKey(key);
    }
    SetEnvironmentVariableA("VARNEL_EXPECT_DPI", "144");
    SetEnvironmentVariableA("VARNEL_LINE_AT_96_DPI", std::to_string(lineAt96).c_str());

    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string command = std::string("\"") + self +
                          "\" --gtest_filter=Transcript.CreationFillsTheRecordInSlotZero:Transcript.TheCellsFollowTheFont";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    CloseHandle(pi.hThread);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
}

TEST_F(Transcript, ApplyingTheFontComputesRangesFromTheOuterSize)
{
    HFONT first = t->font.get();
    EXPECT_EQ(ApplyTranscriptFont(window, t), 1);
    EXPECT_TRUE(t->font.get() != NULL);
    EXPECT_NE(t->font.get(), first);   // the old one was replaced
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(t->geometry.clientWidth, outer.right - outer.left);
    EXPECT_EQ(t->geometry.clientHeight, outer.bottom - outer.top);
    EXPECT_EQ(ApplyTranscriptFont(window, NULL), 0);
}

TEST_F(Transcript, SizeChangesSetRangesAndScrollBars)
{
    FillScreen();
    SetOuterSize(420, 310);
    RECT c = Client();
    const ScreenGeometry& g = t->geometry;
    EXPECT_EQ(g.clientWidth, c.right);
    EXPECT_EQ(g.clientHeight, c.bottom);
    EXPECT_EQ(g.verticalRange, g.lineHeight * 200 - c.bottom);
    EXPECT_EQ(g.horizontalRange, g.charWidth * 100 > c.right ? g.charWidth * 100 - c.right : 0);
    int lo = -1, hi = -1;
    GetScrollRange(window, SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, g.verticalRange);

    // Scrolled to the bottom, then made taller: the offset follows the range back.
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), g.verticalRange);
    SetOuterSize(400, 500);
    c = Client();
    EXPECT_EQ(g.verticalRange, g.lineHeight * 200 - c.bottom);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), g.verticalRange);

    // A client larger than the whole screen: no ranges, no offsets, no bars.
    SetOuterSize(g.charWidth * 100 + 100, g.lineHeight * 200 + 100);
    c = Client();
    ASSERT_GT(c.right, g.charWidth * 100);
    ASSERT_GT(c.bottom, g.lineHeight * 200);
    EXPECT_EQ(g.clientHeight, c.bottom);
    EXPECT_EQ(g.verticalRange, 0);
    EXPECT_EQ(g.horizontalRange, 0);
    EXPECT_EQ(g.verticalOffset, 0);
    EXPECT_EQ(g.horizontalOffset, 0);
    GetScrollRange(window, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 0);
    GetScrollRange(window, SB_HORZ, &lo, &hi);
    EXPECT_EQ(hi, 0);
}

TEST_F(Transcript, ScrollMessagesMoveTheView)
{
    FillScreen();
    SetOuterSize(220, 340);
    const ScreenGeometry& g = t->geometry;
    ASSERT_GT(g.horizontalRange, 0);
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50), 0);
    EXPECT_EQ(g.verticalOffset, 50);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 50);
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 400), 0);
    EXPECT_EQ(g.verticalOffset, 50);
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(g.verticalOffset, 50 + g.lineHeight);
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(g.verticalOffset, 0);

    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
    EXPECT_EQ(g.horizontalOffset, g.horizontalRange);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), g.horizontalRange);
    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
    EXPECT_EQ(g.horizontalOffset, g.horizontalRange);
    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_LINELEFT, 0), 0);
    EXPECT_EQ(g.horizontalOffset, g.horizontalRange - g.charWidth);

    EXPECT_EQ(ScrollTranscriptVertical(window, SB_ENDSCROLL, 0), 0);
    EXPECT_EQ(ScrollTranscriptHorizontal(window, SB_THUMBTRACK, 3), 0);
    EXPECT_EQ(ScrollTranscriptVertical(window, SB_LINEUP, 0), 1);
}

TEST_F(Transcript, WritingFillsTheScreenAndTheViewFollows)
{
    SetOuterSize(420, 310);
    Write("hello\r\n");
    EXPECT_EQ(ScreenRow(t, 0), FullRow("hello"));
    EXPECT_EQ(t->geometry.cursorRow, 1);
    EXPECT_EQ(t->geometry.cursorColumn, 0);
    for (int i = 1; i <= 250; i++) Write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(t->geometry.cursorRow, 199);
    EXPECT_EQ(ScreenRow(t, 198), FullRow("line 250"));
    EXPECT_EQ(ScreenRow(t, 0), FullRow("line 52"));
    // One line down per line feed keeps the view at the bottom once it got there.
    EXPECT_EQ(t->geometry.verticalOffset, t->geometry.verticalRange);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), t->geometry.verticalRange);
}

// The vertical bar covers the rows written so far; the view at the bottom
// stays there when the window gets smaller.
TEST_F(Transcript, TheRangeCoversTheRowsWrittenAndTheNewestLineStaysInView)
{
    SetOuterSize(420, 310);
    const ScreenGeometry& g = t->geometry;
    EXPECT_EQ(g.verticalRange, 0);
    for (int i = 1; i <= 40; i++) Write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(g.verticalRange, g.lineHeight * 41 - g.clientHeight);
    int lo = -1, hi = -1;
    GetScrollRange(window, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, g.verticalRange);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);

    SetOuterSize(420, 200);
    EXPECT_EQ(g.verticalRange, g.lineHeight * 41 - g.clientHeight);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);   // "line 40" still in view
    EXPECT_EQ(GetScrollPos(window, SB_VERT), g.verticalRange);
    int lastVisible = (g.verticalOffset + g.clientHeight) / g.lineHeight;
    EXPECT_GE(lastVisible, 40);
}

TEST_F(Transcript, WheelAndKeysMoveTheView)
{
    FillScreen();
    SetOuterSize(420, 310);
    const ScreenGeometry& g = t->geometry;
    SendMessageA(window, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(g.verticalOffset, 0);
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    ASSERT_GT(lines, 0u);
    SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(-WHEEL_DELTA)), 0);   // towards the user
    EXPECT_EQ(g.verticalOffset, (int)lines * g.lineHeight);
    SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(g.verticalOffset, 0);
    const struct { WPARAM key; int offset; } keys[] = {
        {VK_NEXT, g.clientHeight},
        {VK_NEXT, 2 * g.clientHeight},
        {VK_PRIOR, g.clientHeight},
        {VK_END, g.verticalRange},
        {VK_NEXT, g.verticalRange},
        {VK_UP, g.verticalRange - g.lineHeight},
        {VK_HOME, 0},
        {VK_PRIOR, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        SendMessageA(window, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(g.verticalOffset, k.offset);
        EXPECT_EQ(GetScrollPos(window, SB_VERT), k.offset);
    }
    EXPECT_EQ(KeyTranscript(window, 'X'), 0);   // other keys are passed on
    EXPECT_EQ(KeyTranscript(window, 'C'), 0);   // C without Ctrl too
}

std::string ClipboardText(HWND owner)
{
    std::string text;
    if (!OpenClipboard(owner)) return "(clipboard not opened)";
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
        const char* p = static_cast<const char*>(GlobalLock(data));
        if (p) text = p;
        GlobalUnlock(data);
    } else {
        text = "(no text)";
    }
    CloseClipboard();
    return text;
}

TEST_F(Transcript, CopyPutsTheLinesOnTheClipboard)
{
    const std::string longLine = std::string(120, 'w') + " end";
    Write("09:05:03 Connecting\r\n" + longLine + "\r\n09:05:04 Done  \r\n");
    ASSERT_EQ(CopyTranscript(window), 1);
    EXPECT_EQ(ClipboardText(window), "09:05:03 Connecting\r\n" + longLine + "\r\n09:05:04 Done\r\n");

    // Ctrl+C in the window does the same.
    Write("more\r\n");
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(window, WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(ClipboardText(window), "09:05:03 Connecting\r\n" + longLine + "\r\n09:05:04 Done\r\nmore\r\n");

    HWND bare = testsupport::CreateTranscriptTestWindow(300, 200, false);
    EXPECT_EQ(CopyTranscript(bare), 0);
    EXPECT_EQ(CopyTranscript(NULL), 0);
    EXPECT_EQ(WheelTranscript(bare, WHEEL_DELTA), 0);
    EXPECT_EQ(KeyTranscript(bare, VK_HOME), 0);
    DestroyWindow(bare);
}

// Holds the clipboard open from a thread of its own until told to let go, as
// another program would.
struct ClipboardHolder {
    HANDLE holding = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = NULL;
    BOOL opened = FALSE;
    static DWORD WINAPI Run(LPVOID self)
    {
        ClipboardHolder* h = static_cast<ClipboardHolder*>(self);
        h->opened = OpenClipboard(NULL);
        SetEvent(h->holding);
        WaitForSingleObject(h->release, 60000);
        if (h->opened) CloseClipboard();
        return 0;
    }
    void Start()
    {
        thread = CreateThread(NULL, 0, Run, this, 0, NULL);
        WaitForSingleObject(holding, 60000);
    }
    void Release()
    {
        SetEvent(release);
        if (thread) WaitForSingleObject(thread, 60000);
    }
    ~ClipboardHolder()
    {
        Release();
        if (thread) CloseHandle(thread);
        CloseHandle(holding);
        CloseHandle(release);
    }
};

// A clipboard held elsewhere through the whole wait: the copy fails (0) and
// leaves the clipboard as it was; once it is free the copy goes through.
TEST_F(Transcript, CopyToAClipboardHeldElsewhereFailsAndLeavesItAlone)
{
    Write("first\r\n");
    ASSERT_EQ(CopyTranscript(window), 1);
    Write("second\r\n");
    ClipboardHolder holder;
    holder.Start();
    ASSERT_TRUE(holder.opened);
    EXPECT_EQ(CopyTranscript(window), 0);
    holder.Release();
    EXPECT_EQ(ClipboardText(window), "first\r\n");
    ASSERT_EQ(CopyTranscript(window), 1);
    EXPECT_EQ(ClipboardText(window), "first\r\nsecond\r\n");
}

TEST_F(Transcript, PaintingAnswersTheRequestWithAndWithoutRecord)
{
    ShowWindow(window, SW_SHOWNOACTIVATE);
    Write(std::string(150, 'x') + "\r\n\x80\xff\t");
    SendMessageA(window, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(window, &r, FALSE));

    HWND bare = testsupport::CreateTranscriptTestWindow(300, 200, false);
    ASSERT_TRUE(bare != NULL);
    EXPECT_TRUE(FindTranscript(bare) == NULL);
    ShowWindow(bare, SW_SHOWNOACTIVATE);
    InvalidateRect(bare, NULL, TRUE);
    UpdateWindow(bare);
    EXPECT_FALSE(GetUpdateRect(bare, &r, FALSE));
    DestroyWindow(bare);
}

// Paint requests the test window answered, counted on the way to its own
// procedure.
int g_paints;
WNDPROC g_transcriptProc;
LRESULT CALLBACK CountingPaints(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_PAINT) g_paints++;
    return CallWindowProcA(g_transcriptProc, w, m, wp, lp);
}

// A hidden window (the main window of a batch run) is not invalidated row by
// row; shown, it is painted whole from the screen, and from then on each
// write is painted before it returns.
TEST_F(Transcript, WritesWhileHiddenArePaintedWhenShown)
{
    g_paints = 0;
    g_transcriptProc = (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)CountingPaints);
    RECT r;
    for (int i = 1; i <= 30; i++) Write("hidden " + std::to_string(i) + "\r\n");
    EXPECT_FALSE(GetUpdateRect(window, &r, FALSE));
    EXPECT_EQ(g_paints, 0);
    EXPECT_EQ(ScreenRow(t, 29), FullRow("hidden 30"));

    ShowWindow(window, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(GetUpdateRect(window, &r, FALSE));
    RECT client = Client();
    EXPECT_TRUE(EqualRect(&r, &client));
    UpdateWindow(window);
    EXPECT_FALSE(GetUpdateRect(window, &r, FALSE));
    int shownPaints = g_paints;
    EXPECT_GE(shownPaints, 1);

    Write("shown\r\n");
    EXPECT_FALSE(GetUpdateRect(window, &r, FALSE));
    EXPECT_EQ(g_paints, shownPaints + 1);
    EXPECT_EQ(ScreenRow(t, 30), FullRow("shown"));
}

TEST_F(Transcript, WindowsWithoutRecordAreLeftAlone)
{
    HWND bare = testsupport::CreateTranscriptTestWindow(300, 200, false);
    ASSERT_TRUE(bare != NULL);
    // A value in slot 0 that is no record of ours (a dialog keeps its message
    // result there) must not be taken for one.
    SetWindowLongPtrA(bare, 0, 0x12345678);
    HWND none = NULL;
    for (HWND w : {bare, none}) {
        EXPECT_EQ(WriteTranscript(w, "abc\r\n", 5), 0);
        EXPECT_EQ(ResizeTranscript(w, 100, 100), 0);
        EXPECT_EQ(ScrollTranscriptVertical(w, SB_LINEDOWN, 0), 0);
        EXPECT_EQ(ScrollTranscriptHorizontal(w, SB_LINERIGHT, 0), 0);
        EXPECT_EQ(DestroyTranscript(w), 0);
    }
    EXPECT_EQ(PaintTranscript(bare), 0);
    SetWindowLongPtrA(bare, 0, 0);
    DestroyWindow(bare);

    EXPECT_EQ(DestroyTranscript(window), 1);
    EXPECT_EQ(GetWindowLongPtrA(window, 0), 0);
    EXPECT_EQ(DestroyTranscript(window), 0);
    EXPECT_EQ(WriteTranscript(window, "x", 1), 0);
}

TEST_F(Transcript, ZeroLengthAndNullTextChangeNothing)
{
    EXPECT_EQ(WriteTranscript(window, "abc", 0), 1);
    EXPECT_EQ(WriteTranscript(window, NULL, 10), 1);
    EXPECT_EQ(WriteTranscript(window, "abc", -1), 1);
    EXPECT_EQ(ScreenRow(t, 0), FullRow(""));
    EXPECT_EQ(t->geometry.cursorColumn, 0);
}

} // namespace
