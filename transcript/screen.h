// The transcript's character screen: 200 rows of 100 cells, a teletype cursor,
// and the pixel offsets and ranges of the view over it. Plain data and
// arithmetic; whatever needs the window goes through ScreenEffects, so the
// rules run without one. Portable: no platform headers.
#ifndef VARNEL_SCREEN_H
#define VARNEL_SCREEN_H

enum {
    kScreenRows = 200,
    kScreenColumns = 100,
    kScreenBytes = kScreenRows * kScreenColumns
};

// Copied text of the whole screen: every row with its line end, plus a terminator.
enum { kScreenCopySize = kScreenRows * (kScreenColumns + 2) + 1 };

// Scroll requests as the scroll-bar messages carry them.
enum {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8
};

// The numeric fields of the transcript record, in the record's order.
struct ScreenGeometry {
    int clientWidth;
    int clientHeight;
    int horizontalRange;
    int verticalRange;
    int horizontalOffset;
    int verticalOffset;
    int cursorColumn;
    int cursorRow;
    int charWidth;
    int lineHeight;
};

// What the follow rule needs to estimate the visible height, in pixels.
struct FollowMetrics {
    int outerHeight;     // window rectangle bottom - top
    int captionHeight;   // SM_CYCAPTION
    int menuHeight;      // SM_CYMENU
    int frameHeight;     // SM_CYFRAME
    int thumbHeight;     // SM_CYVTHUMB, standing for the horizontal bar
};

// The window side of the rules. `vertical` is 1 for the vertical bar, 0 for
// the horizontal one.
class ScreenEffects {
public:
    virtual ~ScreenEffects() {}
    virtual void InvalidateCell(int left, int top, int right, int bottom) = 0;  // no erase
    virtual void InvalidateAll(int erase) = 0;
    virtual void Beep() = 0;
    // One line-down vertical scroll request, handled before it returns.
    virtual void RequestLineDown() = 0;
    virtual void ScrollContent(int dx, int dy) = 0;
    virtual void SetScrollPosition(int vertical, int position, int redraw) = 0;
    virtual void SetScrollRangeMax(int vertical, int maximum, int redraw) = 0;
    // Paint what was invalidated, before the write returns.
    virtual void Update() = 0;
    virtual FollowMetrics GetFollowMetrics() = 0;
};

// Rows and columns of the screen that a paint rectangle touches.
struct PaintRange {
    int firstRow;
    int lastRow;
    int firstColumn;
    int count;        // cells per row, from firstColumn on
};

// Blank screen, cursor home, offsets and ranges 0; cell sizes left alone.
void ScreenInit(char* screen, ScreenGeometry* g);

// Writes `length` bytes of `text` (not a terminated string) teletype fashion.
// `continues` (kScreenRows flags, or NULL) marks the rows that go on from the
// row above because a line was wrapped at the right edge. The cells written
// are invalidated as one rectangle per row, and the window is updated once
// at the end.
void ScreenWrite(char* screen, ScreenGeometry* g, const char* text, int length, ScreenEffects& fx,
                 unsigned char* continues = 0);

// The rows written so far (0 up to the cursor row), the part of the screen
// that the vertical range covers.
int RowsWritten(const ScreenGeometry& g);

// The transcript's lines as text: rows up to the cursor (an empty cursor row
// left out), trailing blanks cut, each line ending in CR LF; a row wrapped
// at the right edge is joined with the one that continues it. Zero bytes
// become blanks. Cut to outSize - 1 (kScreenCopySize holds everything);
// returns the length.
int ScreenCopyText(const char* screen, const unsigned char* continues, const ScreenGeometry& g,
                   char* out, int outSize);

// The follow rule's estimate of the last visible row (at most 199); -1 when
// the cell height is not known yet.
int LastVisibleRow(const ScreenGeometry& g, const FollowMetrics& m);

// A size notification; height and width are taken as unsigned 16-bit values.
// A view at the bottom stays there, so the newest line stays in view when
// the window gets smaller.
void ScreenResize(ScreenGeometry* g, int height, int width, ScreenEffects& fx);

// A scroll-bar request; 1 when handled, 0 when ignored.
int ScreenScroll(ScreenGeometry* g, int vertical, int request, int position, ScreenEffects& fx);

// Moves the view by a number of lines (negative: up), clamped to the range.
// Returns 1.
int ScreenScrollLines(ScreenGeometry* g, int lines, ScreenEffects& fx);

enum {
    kWheelDelta = 120,       // one notch of the wheel
    kWheelPageScroll = -1    // linesPerNotch: a page per notch
};
// The mouse wheel: `delta` as the wheel message carries it (positive: away
// from the user, the view moves up), `linesPerNotch` the user's setting (0:
// the wheel does not scroll). Movement below one line is kept in *carry for
// the next notch, so that fine-grained wheels scroll too. Returns 1.
int ScreenWheel(ScreenGeometry* g, int* carry, int delta, int linesPerNotch, ScreenEffects& fx);

// Cells to draw for the paint rectangle (client coordinates); 0 when none.
int ComputePaintRange(const ScreenGeometry& g, int left, int top, int right, int bottom, PaintRange* out);

#endif
