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

int LastVisibleRow(const ScreenGeometry& g, const FollowMetrics& m)
{
    if (g.lineHeight <= 0) return -1;
    int bar = g.horizontalRange != 0 ? m.thumbHeight : 0;
    int row = (g.verticalOffset + m.outerHeight - m.captionHeight - m.menuHeight
               - m.frameHeight - bar - 1) / g.lineHeight;
    return row > kScreenRows - 1 ? kScreenRows - 1 : row;
}

static void LineFeed(char* screen, ScreenGeometry* g, ScreenEffects& fx)
{
    if (g->cursorRow >= kScreenRows - 1) {
        // One overlapping move: the oldest row falls off the top.
        memmove(screen, screen + kScreenColumns, (kScreenRows - 1) * kScreenColumns);
        memset(screen + (kScreenRows - 1) * kScreenColumns, ' ', kScreenColumns);
        fx.InvalidateAll(0);
        g->cursorRow = kScreenRows - 1;
    } else {
        g->cursorRow++;
    }
    // A negative estimate (a window smaller than its caption, menu and frame)
    // still follows; only an unknown cell height does not.
    int last = LastVisibleRow(*g, fx.GetFollowMetrics());
    if (g->lineHeight > 0 && last <= g->cursorRow + 1) fx.RequestLineDown();
}

void ScreenWrite(char* screen, ScreenGeometry* g, const char* text, int length, ScreenEffects& fx)
{
    for (int i = 0; i < length; i++) {
        char c = text[i];
        if (c == 7) {
            fx.Beep();
        } else if (c == 13) {
            g->cursorColumn = 0;
        } else if (c == 10) {
            LineFeed(screen, g, fx);
        } else {
            screen[g->cursorRow * kScreenColumns + g->cursorColumn] = c;
            int left = g->charWidth * g->cursorColumn - g->horizontalOffset;
            int top = g->lineHeight * g->cursorRow - g->verticalOffset;
            fx.InvalidateCell(left, top, left + g->charWidth, top + g->lineHeight);
            if (g->cursorColumn < kScreenColumns - 1) {
                g->cursorColumn++;
            } else {
                static const char kNewLine[2] = {13, 10};
                ScreenWrite(screen, g, kNewLine, 2, fx);
            }
        }
    }
    fx.Update();
}

// Moves an offset by d after clamping d to [0, range]: content, offset, thumb.
static void MoveOffset(int* offset, int range, int d, int vertical, ScreenEffects& fx)
{
    if (*offset + d > range) d = range - *offset;
    if (*offset + d < 0) d = -*offset;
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

// Sets one axis after a size change: range, offset pulled back, thumb, bar.
static void ResizeAxis(int extent, int cell, int cells, int* client, int* range, int* offset,
                       int vertical, ScreenEffects& fx)
{
    *client = extent;
    int r = cell * cells - extent;
    *range = r > 0 ? r : 0;
    int d = (*offset < *range ? *offset : *range) - *offset;
    if (vertical) fx.ScrollContent(0, -d);
    else fx.ScrollContent(-d, 0);
    *offset += d;
    fx.SetScrollPosition(vertical, *offset, 0);
    fx.SetScrollRangeMax(vertical, *range, 1);
}

void ScreenResize(ScreenGeometry* g, int height, int width, ScreenEffects& fx)
{
    ResizeAxis(height & 0xFFFF, g->lineHeight, kScreenRows, &g->clientHeight, &g->verticalRange,
               &g->verticalOffset, 1, fx);
    ResizeAxis(width & 0xFFFF, g->charWidth, kScreenColumns, &g->clientWidth, &g->horizontalRange,
               &g->horizontalOffset, 0, fx);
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
