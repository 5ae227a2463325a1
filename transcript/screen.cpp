#include "screen.h"

#include <string.h>

void ScreenInit(char* screen, ScreenGeometry* g)
{
    memset(screen, ' ', kScreenBytes);
    g->clientWidth = 0;
    g->clientHeight = 0;
    g->horizontalRange = 0;
    g->verticalRange = 0;
    g->horizontalOffset = 0;
    g->verticalOffset = 0;
    g->cursorColumn = 0;
    g->cursorRow = 0;
}

int RowsWritten(const ScreenGeometry& g)
{
    return g.cursorRow + 1;
}

static int VerticalRangeOf(const ScreenGeometry& g)
{
    int r = g.lineHeight * RowsWritten(g) - g.clientHeight;
    return r > 0 ? r : 0;
}

int LastVisibleRow(const ScreenGeometry& g, const FollowMetrics& m)
{
    if (g.lineHeight <= 0) return -1;
    int bar = g.horizontalRange != 0 ? m.thumbHeight : 0;
    int row = (g.verticalOffset + m.outerHeight - m.captionHeight - m.menuHeight
               - m.frameHeight - bar - 1) / g.lineHeight;
    return row > kScreenRows - 1 ? kScreenRows - 1 : row;
}

namespace {

// The cells written since the last flush, invalidated as one rectangle: one
// platform call per row instead of one per character.
class DirtyCells {
public:
    DirtyCells() : any_(false), left_(0), top_(0), right_(0), bottom_(0) {}
    void Add(int left, int top, int right, int bottom)
    {
        if (!any_) {
            left_ = left; top_ = top; right_ = right; bottom_ = bottom;
            any_ = true;
            return;
        }
        if (left < left_) left_ = left;
        if (top < top_) top_ = top;
        if (right > right_) right_ = right;
        if (bottom > bottom_) bottom_ = bottom;
    }
    // Before the view moves: the rectangle is in the coordinates of the
    // current offsets.
    void Flush(ScreenEffects& fx)
    {
        if (any_) fx.InvalidateCell(left_, top_, right_, bottom_);
        any_ = false;
    }

private:
    bool any_;
    int left_, top_, right_, bottom_;
};

void LineFeed(char* screen, ScreenGeometry* g, ScreenEffects& fx, unsigned char* continues,
              int wrapped, DirtyCells& dirty)
{
    dirty.Flush(fx);
    if (g->cursorRow >= kScreenRows - 1) {
        // One overlapping move: the oldest row falls off the top.
        memmove(screen, screen + kScreenColumns, (kScreenRows - 1) * kScreenColumns);
        memset(screen + (kScreenRows - 1) * kScreenColumns, ' ', kScreenColumns);
        if (continues) memmove(continues, continues + 1, kScreenRows - 1);
        fx.InvalidateAll(0);
        g->cursorRow = kScreenRows - 1;
    } else {
        g->cursorRow++;
        // The range covers the rows written so far.
        int range = VerticalRangeOf(*g);
        if (range != g->verticalRange) {
            g->verticalRange = range;
            fx.SetScrollRangeMax(1, range, 1);
        }
    }
    if (continues) continues[g->cursorRow] = (unsigned char)(wrapped ? 1 : 0);
    // A negative estimate (a window smaller than its caption, menu and frame)
    // still follows; only an unknown cell height does not.
    int last = LastVisibleRow(*g, fx.GetFollowMetrics());
    if (g->lineHeight > 0 && last <= g->cursorRow + 1) fx.RequestLineDown();
}

} // namespace

void ScreenWrite(char* screen, ScreenGeometry* g, const char* text, int length, ScreenEffects& fx,
                 unsigned char* continues)
{
    DirtyCells dirty;
    for (int i = 0; i < length; i++) {
        char c = text[i];
        if (c == 7) {
            fx.Beep();
        } else if (c == 13) {
            g->cursorColumn = 0;
        } else if (c == 10) {
            LineFeed(screen, g, fx, continues, 0, dirty);
        } else {
            screen[g->cursorRow * kScreenColumns + g->cursorColumn] = c;
            int left = g->charWidth * g->cursorColumn - g->horizontalOffset;
            int top = g->lineHeight * g->cursorRow - g->verticalOffset;
            dirty.Add(left, top, left + g->charWidth, top + g->lineHeight);
            if (g->cursorColumn < kScreenColumns - 1) {
                g->cursorColumn++;
            } else {
                // Wrapped at the right edge: the line goes on in the next row.
                g->cursorColumn = 0;
                LineFeed(screen, g, fx, continues, 1, dirty);
            }
        }
    }
    dirty.Flush(fx);
    fx.Update();
}

int ScreenCopyText(const char* screen, const unsigned char* continues, const ScreenGeometry& g,
                   char* out, int outSize)
{
    if (outSize <= 0) return 0;
    int rows = RowsWritten(g);
    if (rows > kScreenRows) rows = kScreenRows;
    if (g.cursorColumn == 0 && rows > 0) {
        // The cursor row holds nothing yet unless a carriage return went back
        // over written cells.
        const char* last = screen + (rows - 1) * kScreenColumns;
        int blank = 1;
        for (int c = 0; c < kScreenColumns && blank; c++) blank = last[c] == ' ';
        if (blank && !(continues && continues[rows - 1])) rows--;
    }
    int n = 0;
    for (int r = 0; r < rows; r++) {
        const char* row = screen + r * kScreenColumns;
        int joined = continues && r + 1 < rows && continues[r + 1];
        int end = kScreenColumns;
        if (!joined)
            while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == '\0')) end--;
        for (int c = 0; c < end && n < outSize - 1; c++) out[n++] = row[c] ? row[c] : ' ';
        if (!joined) {
            if (n < outSize - 1) out[n++] = '\r';
            if (n < outSize - 1) out[n++] = '\n';
        }
    }
    out[n] = '\0';
    return n;
}

// Moves an offset by d after clamping d to [0, range]: content, offset, thumb.
// Nothing to move asks nothing of the window.
static void MoveOffset(int* offset, int range, int d, int vertical, ScreenEffects& fx)
{
    if (*offset + d > range) d = range - *offset;
    if (*offset + d < 0) d = -*offset;
    if (d == 0) return;
    if (vertical) fx.ScrollContent(0, -d);
    else fx.ScrollContent(-d, 0);
    *offset += d;
    fx.SetScrollPosition(vertical, *offset, 1);
}

int ScreenScroll(ScreenGeometry* g, int vertical, int request, int position, ScreenEffects& fx)
{
    int* offset = vertical ? &g->verticalOffset : &g->horizontalOffset;
    int range = vertical ? g->verticalRange : g->horizontalRange;
    int line = vertical ? g->lineHeight : g->charWidth;
    int page = vertical ? g->clientHeight : g->clientWidth;
    int d;
    switch (request) {
    case kScrollLineUp:        d = -line; break;
    case kScrollLineDown:      d = line; break;
    case kScrollPageUp:        d = -page; break;
    case kScrollPageDown:      d = page; break;
    case kScrollThumbPosition: d = position - *offset; break;
    case kScrollTop:           d = -*offset; break;
    case kScrollBottom:        d = range - *offset; break;
    default:                   return 0;   // thumb tracking, end of scroll, unknown
    }
    MoveOffset(offset, range, d, vertical, fx);
    return 1;
}

int ScreenScrollLines(ScreenGeometry* g, int lines, ScreenEffects& fx)
{
    // Bounded before multiplying: a wheel delta never scrolls past the screen.
    if (lines > kScreenRows) lines = kScreenRows;
    if (lines < -kScreenRows) lines = -kScreenRows;
    MoveOffset(&g->verticalOffset, g->verticalRange, lines * g->lineHeight, 1, fx);
    return 1;
}

int ScreenWheel(ScreenGeometry* g, int* carry, int delta, int linesPerNotch, ScreenEffects& fx)
{
    if (linesPerNotch == 0) return 1;
    // A change of direction drops what was left over from the other one.
    if ((*carry > 0 && delta < 0) || (*carry < 0 && delta > 0)) *carry = 0;
    // Bounded, so that the sum below cannot overflow.
    if (delta > 100 * kWheelDelta) delta = 100 * kWheelDelta;
    if (delta < -100 * kWheelDelta) delta = -100 * kWheelDelta;
    *carry += delta;
    int notches = *carry / kWheelDelta;
    if (linesPerNotch == kWheelPageScroll) {
        *carry -= notches * kWheelDelta;
        for (int i = 0; i < (notches > 0 ? notches : -notches); i++)
            ScreenScroll(g, 1, notches > 0 ? kScrollPageUp : kScrollPageDown, 0, fx);
        return 1;
    }
    if (linesPerNotch > kScreenRows) linesPerNotch = kScreenRows;
    int lines = *carry * linesPerNotch / kWheelDelta;
    *carry -= lines * kWheelDelta / linesPerNotch;
    if (lines != 0) ScreenScrollLines(g, -lines, fx);
    return 1;
}

// Sets one axis after a size change: range, offset pulled back (or kept at
// the end when it was there and `keepEnd` is set), bar, thumb.
static void ResizeAxis(int extent, int cell, int cells, int* client, int* range, int* offset,
                       int vertical, int keepEnd, ScreenEffects& fx)
{
    int atEnd = keepEnd && *offset >= *range;
    *client = extent;
    int r = cell * cells - extent;
    *range = r > 0 ? r : 0;
    int d = (atEnd || *offset > *range ? *range : *offset) - *offset;
    if (d != 0) {
        if (vertical) fx.ScrollContent(0, -d);
        else fx.ScrollContent(-d, 0);
    }
    *offset += d;
    // The range first: the bar would clamp a position past its old range.
    fx.SetScrollRangeMax(vertical, *range, 0);
    fx.SetScrollPosition(vertical, *offset, 1);
}

void ScreenResize(ScreenGeometry* g, int height, int width, ScreenEffects& fx)
{
    ResizeAxis(height & 0xFFFF, g->lineHeight, RowsWritten(*g), &g->clientHeight, &g->verticalRange,
               &g->verticalOffset, 1, 1, fx);
    ResizeAxis(width & 0xFFFF, g->charWidth, kScreenColumns, &g->clientWidth, &g->horizontalRange,
               &g->horizontalOffset, 0, 0, fx);
    fx.InvalidateAll(1);
}

int ComputePaintRange(const ScreenGeometry& g, int left, int top, int right, int bottom, PaintRange* out)
{
    if (g.lineHeight <= 0 || g.charWidth <= 0) return 0;
    int firstRow = (top + g.verticalOffset) / g.lineHeight;
    if (firstRow < 0) firstRow = 0;
    if (firstRow > kScreenRows - 1) firstRow = kScreenRows - 1;
    int lastRow = (bottom + g.verticalOffset - 1) / g.lineHeight;
    if (lastRow > kScreenRows - 1) lastRow = kScreenRows - 1;
    int firstColumn = (left + g.horizontalOffset) / g.charWidth;
    if (firstColumn < 0) firstColumn = 0;
    if (firstColumn > kScreenColumns - 1) firstColumn = kScreenColumns - 1;
    int lastColumn = (right + g.horizontalOffset - 1) / g.charWidth;
    if (lastColumn > kScreenColumns - 1) lastColumn = kScreenColumns - 1;
    out->firstRow = firstRow;
    out->lastRow = lastRow;
    out->firstColumn = firstColumn;
    out->count = lastColumn - firstColumn + 1;
    return lastRow >= firstRow && out->count > 0;
}
