// Window side of the transcript: the record in the main window's slot 0, the
// font, painting, and the platform effects of the screen rules.
#include "transcript.h"
#include "transcript_record.h"

#include <new>
#include <utility>

#include "../core/handles.h"

namespace {

// Records made by CreateTranscript and not yet destroyed. Slot 0 of a window
// that is not a transcript window (a dialog, say, whose slot 0 is its message
// result) is never taken for a record.
const int kMaxTranscripts = 16;
TranscriptBuffer* g_live[kMaxTranscripts];

bool Register(TranscriptBuffer* t)
{
    for (int i = 0; i < kMaxTranscripts; i++)
        if (!g_live[i]) { g_live[i] = t; return true; }
    return false;
}

void Unregister(TranscriptBuffer* t)
{
    for (int i = 0; i < kMaxTranscripts; i++)
        if (g_live[i] == t) g_live[i] = NULL;
}

// A hidden window (the main window of a batch run that goes well) has no
// pixels to invalidate, move or paint: showing it paints it whole. Under
// Wine each of these calls is a round trip to the window server, and a list
// run writes several lines per file, so they are left out while it is hidden.
class WindowEffects : public ScreenEffects {
public:
    explicit WindowEffects(HWND window) : window_(window), shown_(IsWindowVisible(window) != FALSE) {}
    void InvalidateCell(int left, int top, int right, int bottom) override
    {
        if (!shown_) return;
        RECT r = {left, top, right, bottom};
        InvalidateRect(window_, &r, FALSE);
    }
    void InvalidateAll(int erase) override
    {
        if (shown_) InvalidateRect(window_, NULL, erase ? TRUE : FALSE);
    }
    void Beep() override { MessageBeep(0); }
    void RequestLineDown() override { SendMessageA(window_, WM_VSCROLL, SB_LINEDOWN, 0); }
    void ScrollContent(int dx, int dy) override
    {
        if (shown_) ScrollWindow(window_, dx, dy, NULL, NULL);
    }
    void SetScrollPosition(int vertical, int position, int redraw) override
    {
        SetScrollPos(window_, vertical ? SB_VERT : SB_HORZ, position, redraw ? TRUE : FALSE);
    }
    void SetScrollRangeMax(int vertical, int maximum, int redraw) override
    {
        SetScrollRange(window_, vertical ? SB_VERT : SB_HORZ, 0, maximum, redraw ? TRUE : FALSE);
    }
    void Update() override
    {
        if (shown_) UpdateWindow(window_);
    }
    FollowMetrics GetFollowMetrics() override
    {
        RECT r = {0, 0, 0, 0};
        GetWindowRect(window_, &r);
        FollowMetrics m;
        m.outerHeight = r.bottom - r.top;
        m.captionHeight = GetSystemMetrics(SM_CYCAPTION);
        m.menuHeight = GetSystemMetrics(SM_CYMENU);
        m.frameHeight = GetSystemMetrics(SM_CYFRAME);
        m.thumbHeight = GetSystemMetrics(SM_CYVTHUMB);
        return m;
    }

private:
    HWND window_;
    bool shown_;
};

// The font's height in pixels on a display of 96 dots per inch. The program
// declares itself DPI-aware, so the system does not stretch its window: the
// font grows with the display's scale itself.
const int kFontHeightAt96Dpi = 14;
const int kBaseDpi = 96;

int FontHeightFor(HWND window)
{
    WindowDC dc(window);
    int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : kBaseDpi;
    if (dpi <= 0) dpi = kBaseDpi;
    return MulDiv(kFontHeightAt96Dpi, dpi, kBaseDpi);
}

// The font to draw and measure with: the record's own, or the system's fixed
// font while none could be made (a stock object, never deleted).
HGDIOBJ FontOf(const TranscriptBuffer* t)
{
    return t->font ? (HGDIOBJ)t->font.get() : GetStockObject(SYSTEM_FIXED_FONT);
}

// Another program may hold the clipboard for a moment (a clipboard viewer, a
// remote-desktop client): a copy tries again for a short while before it
// gives up.
const DWORD kClipboardWaitMs = 500;
const DWORD kClipboardRetryMs = 20;

bool OpenClipboardFor(HWND window)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (OpenClipboard(window)) return true;
        if (GetTickCount() - start >= kClipboardWaitMs) return false;
        Sleep(kClipboardRetryMs);
    }
}

} // namespace

TranscriptBuffer* FindTranscript(HWND window)
{
    if (!window) return NULL;
    TranscriptBuffer* t = reinterpret_cast<TranscriptBuffer*>(GetWindowLongPtrA(window, 0));
    if (!t) return NULL;
    for (int i = 0; i < kMaxTranscripts; i++)
        if (g_live[i] == t) return t;
    return NULL;
}

int CreateTranscript(HWND window)
{
    DestroyTranscript(window);   // a second creation must not leak the first record
    TranscriptBuffer* t = new (std::nothrow) TranscriptBuffer();
    if (!t) {
        SetWindowLongPtrA(window, 0, 0);
        return -1;
    }
    if (!Register(t)) {
        delete t;
        SetWindowLongPtrA(window, 0, 0);
        return -1;
    }
    ScreenInit(t->screen, &t->geometry);
    t->fontDescription.lfHeight = FontHeightFor(window);
    t->fontDescription.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    t->textColour = 0;
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(t));
    ApplyTranscriptFont(window, t);
    return 1;
}

int ApplyTranscriptFont(HWND window, TranscriptBuffer* transcript)
{
    if (!transcript) return 0;
    // A font that cannot be made leaves the one there is (or the system's
    // fixed font): the cells keep a size and the text stays readable.
    FontObject made(CreateFontIndirectA(&transcript->fontDescription));
    if (made) transcript->font = std::move(made);
    TEXTMETRICA tm;
    ZeroMemory(&tm, sizeof tm);
    {
        WindowDC dc(window);
        HGDIOBJ previous = SelectObject(dc.get(), FontOf(transcript));
        GetTextMetricsA(dc.get(), &tm);
        SelectObject(dc.get(), previous);
    }
    transcript->geometry.charWidth = tm.tmAveCharWidth;
    transcript->geometry.lineHeight = tm.tmHeight + tm.tmExternalLeading;
    // Ranges at once from the outer size; the real size notifications that
    // follow carry the client size.
    RECT r = {0, 0, 0, 0};
    GetWindowRect(window, &r);
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM((r.right - r.left) & 0xFFFF, (r.bottom - r.top) & 0xFFFF));
    return 1;
}

int DestroyTranscript(HWND window)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    SetWindowLongPtrA(window, 0, 0);
    Unregister(t);
    delete t;
    return 1;
}

int PaintTranscript(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) {
        EndPaint(window, &ps);   // answered, so the request is not repeated
        return 0;
    }
    HGDIOBJ previous = SelectObject(dc, FontOf(t));
    SetTextColor(dc, t->textColour);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetBkMode(dc, OPAQUE);
    const ScreenGeometry& g = t->geometry;
    PaintRange range;
    if (ComputePaintRange(g, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom, &range)) {
        for (int row = range.firstRow; row <= range.lastRow; row++) {
            int x = g.charWidth * range.firstColumn - g.horizontalOffset;
            int y = g.lineHeight * row - g.verticalOffset;
            RECT cell = {x, y, x + g.charWidth * range.count, y + g.lineHeight};
            ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &cell,
                        t->screen + row * kScreenColumns + range.firstColumn, (UINT)range.count, NULL);
        }
    }
    SelectObject(dc, previous);
    EndPaint(window, &ps);
    return 1;
}

int ResizeTranscript(HWND window, int height, int width)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    WindowEffects fx(window);
    ScreenResize(&t->geometry, height, width, fx);
    return 1;
}

int ScrollTranscriptVertical(HWND window, int request, int position)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    WindowEffects fx(window);
    return ScreenScroll(&t->geometry, 1, request, position, fx);
}

int ScrollTranscriptHorizontal(HWND window, int request, int position)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    WindowEffects fx(window);
    return ScreenScroll(&t->geometry, 0, request, position, fx);
}

int WriteTranscript(HWND window, const char* text, int length)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    WindowEffects fx(window);
    if (!text) length = 0;
    ScreenWrite(t->screen, &t->geometry, text, length, fx, t->continues);
    return 1;
}

int WheelTranscript(HWND window, int delta)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    UINT lines = 3;   // the system's default, should the setting not be readable
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    int perNotch = lines == WHEEL_PAGESCROLL ? kWheelPageScroll : lines > kScreenRows ? kScreenRows : (int)lines;
    WindowEffects fx(window);
    return ScreenWheel(&t->geometry, &t->wheelCarry, delta, perNotch, fx);
}

int KeyTranscript(HWND window, WPARAM key)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    int vertical = 1;
    int request;
    switch (key) {
    case VK_PRIOR: request = kScrollPageUp; break;
    case VK_NEXT:  request = kScrollPageDown; break;
    case VK_HOME:  request = kScrollTop; break;
    case VK_END:   request = kScrollBottom; break;
    case VK_UP:    request = kScrollLineUp; break;
    case VK_DOWN:  request = kScrollLineDown; break;
    case VK_LEFT:  request = kScrollLineUp; vertical = 0; break;
    case VK_RIGHT: request = kScrollLineDown; vertical = 0; break;
    case 'C':
        if (GetKeyState(VK_CONTROL) >= 0) return 0;
        CopyTranscript(window);
        return 1;
    default:
        return 0;
    }
    WindowEffects fx(window);
    return ScreenScroll(&t->geometry, vertical, request, 0, fx);
}

int CopyTranscript(HWND window)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return 0;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, kScreenCopySize);
    if (!memory) return 0;
    char* text = static_cast<char*>(GlobalLock(memory));
    if (!text) {
        GlobalFree(memory);
        return 0;
    }
    ScreenCopyText(t->screen, t->continues, t->geometry, text, kScreenCopySize);
    GlobalUnlock(memory);
    if (!OpenClipboardFor(window)) {
        // Said with a beep: the user must not take the copy for done.
        GlobalFree(memory);
        MessageBeep(0);
        return 0;
    }
    EmptyClipboard();
    // Once placed, the memory belongs to the clipboard.
    int placed = SetClipboardData(CF_TEXT, memory) != NULL;
    CloseClipboard();
    if (!placed) GlobalFree(memory);
    return placed;
}

int HandleTranscriptMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        ResizeTranscript(window, HIWORD(lParam), LOWORD(lParam));
        return 1;
    case WM_PAINT:
        PaintTranscript(window);
        return 1;
    case WM_HSCROLL:
        ScrollTranscriptHorizontal(window, LOWORD(wParam), HIWORD(wParam));
        return 1;
    case WM_VSCROLL:
        ScrollTranscriptVertical(window, LOWORD(wParam), HIWORD(wParam));
        return 1;
    case WM_MOUSEWHEEL:
        WheelTranscript(window, GET_WHEEL_DELTA_WPARAM(wParam));
        return 1;
    case WM_KEYDOWN:
        // The paging keys, and Ctrl+C as the Copy command.
        return KeyTranscript(window, wParam);
    }
    return 0;
}
