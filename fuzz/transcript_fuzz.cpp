// Fuzz target: the transcript screen. The input is a program of operations
// (cell sizes, follow metrics, writes, size changes, scroll requests, paint
// rectangles); after each one the cursor, offsets and ranges must hold their
// invariants, and the screen must match a plain model of the teletype rules.
#include "transcript/screen.h"
#include "fuzz_check.h"

#include <string.h>
#include <array>
#include <deque>
#include <vector>

namespace {

void CheckGeometry(const ScreenGeometry& g)
{
    FUZZ_CHECK(g.cursorColumn >= 0 && g.cursorColumn < kScreenColumns);
    FUZZ_CHECK(g.cursorRow >= 0 && g.cursorRow < kScreenRows);
    FUZZ_CHECK(g.verticalRange >= 0 && g.horizontalRange >= 0);
    FUZZ_CHECK(g.verticalOffset >= 0 && g.verticalOffset <= g.verticalRange);
    FUZZ_CHECK(g.horizontalOffset >= 0 && g.horizontalOffset <= g.horizontalRange);
}

class FakeEffects : public ScreenEffects {
public:
    FakeEffects() : g(0), depth(0), lineDowns(0), pending(false), expected(false)
    {
        memset(&metrics, 0, sizeof metrics);
    }
    // A line feed asked for the follow metrics and no line-down came: it must
    // not have been due.
    void Settle()
    {
        if (pending) FUZZ_CHECK(!expected);
        pending = false;
    }
    void InvalidateCell(int left, int top, int right, int bottom) override
    {
        Settle();
        // The cells written in one row: a run of whole cells.
        FUZZ_CHECK(bottom - top == g->lineHeight);
        FUZZ_CHECK(right - left >= g->charWidth && right - left <= g->charWidth * kScreenColumns);
        if (g->charWidth > 0) FUZZ_CHECK((right - left) % g->charWidth == 0);
    }
    void InvalidateAll(int) override { Settle(); }
    void Beep() override {}
    void RequestLineDown() override
    {
        // The window handles the request at once, as the message does.
        FUZZ_CHECK(depth < 4);
        // Due when the estimated last visible row is at most one below the cursor.
        FUZZ_CHECK(pending && expected);
        pending = false;
        ++depth;
        ++lineDowns;
        ScreenScroll(g, 1, kScrollLineDown, 0, *this);
        --depth;
    }
    void ScrollContent(int, int) override {}
    void SetScrollPosition(int vertical, int position, int) override
    {
        FUZZ_CHECK(position >= 0 && position <= (vertical ? g->verticalRange : g->horizontalRange));
    }
    void SetScrollRangeMax(int, int maximum, int) override { FUZZ_CHECK(maximum >= 0); }
    void Update() override { Settle(); }
    FollowMetrics GetFollowMetrics() override
    {
        // Called once per line feed, after the cursor moved.
        Settle();
        if (g->lineHeight > 0) {
            int bar = g->horizontalRange != 0 ? metrics.thumbHeight : 0;
            int row = (g->verticalOffset + metrics.outerHeight - metrics.captionHeight -
                       metrics.menuHeight - metrics.frameHeight - bar - 1) / g->lineHeight;
            if (row > kScreenRows - 1) row = kScreenRows - 1;
            expected = row <= g->cursorRow + 1;
        } else {
            expected = false;   // no cell height yet: nothing to follow by
        }
        pending = true;
        return metrics;
    }

    ScreenGeometry* g;
    FollowMetrics metrics;
    int depth;
    long lineDowns;
    bool pending;    // a line feed's follow decision not yet seen
    bool expected;   // whether that line feed is due a line-down
};

// The teletype rules, cell by cell; rows in a queue so the move up is cheap.
struct ScreenModel {
    std::deque<std::array<char, kScreenColumns> > rows;
    int row, column;
    ScreenModel() : row(0), column(0)
    {
        std::array<char, kScreenColumns> blank;
        blank.fill(' ');
        rows.assign(kScreenRows, blank);
    }
    void LineFeed()
    {
        if (row == kScreenRows - 1) {
            std::array<char, kScreenColumns> blank;
            blank.fill(' ');
            rows.pop_front();
            rows.push_back(blank);
        } else {
            ++row;
        }
    }
    void Put(char c)
    {
        if (c == 7) return;
        if (c == 13) { column = 0; return; }
        if (c == 10) { LineFeed(); return; }
        rows[row][column] = c;
        if (column < kScreenColumns - 1) ++column;
        else { column = 0; LineFeed(); }
    }
    bool Matches(const char* screen) const
    {
        for (int r = 0; r < kScreenRows; ++r)
            if (memcmp(screen + r * kScreenColumns, &rows[r][0], kScreenColumns) != 0) return false;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    static char screen[kScreenBytes];
    ScreenGeometry g;
    memset(&g, 0, sizeof g);
    g.charWidth = in.Byte() % 40;       // font cells: small, 0 until measured
    g.lineHeight = in.Byte() % 40;
    ScreenInit(screen, &g);
    FakeEffects fx;
    fx.g = &g;
    ScreenModel model;
    static unsigned char continues[kScreenRows];
    memset(continues, 0, sizeof continues);
    int wheelCarry = 0;
    CheckGeometry(g);

    for (int step = 0; step < 400 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0: {   // new cell sizes (a font change), then the window's size again
            g.charWidth = in.Byte() % 40;
            g.lineHeight = in.Byte() % 40;
            ScreenResize(&g, g.clientHeight, g.clientWidth, fx);
            break;
        }
        case 1: {   // follow metrics, from the window rectangle and system sizes
            fx.metrics.outerHeight = (int16_t)in.U16();
            fx.metrics.captionHeight = in.Byte();
            fx.metrics.menuHeight = in.Byte();
            fx.metrics.frameHeight = in.Byte() % 16;
            fx.metrics.thumbHeight = in.Byte() % 32;
            break;
        }
        case 2:
        case 3: {   // a write of up to 255 bytes, with line ends made likely
            int length = in.Byte();
            if (op & 0x80) length = -length;   // a non-positive length writes nothing
            std::vector<char> text;
            for (int i = 0; i < length && !in.Empty(); ++i) {
                uint8_t c = in.Byte();
                if ((c & 0xF0) == 0xF0) c = (c & 1) ? 10 : 13;
                text.push_back((char)c);
            }
            int n = length <= 0 ? length : (int)text.size();
            ScreenWrite(screen, &g, text.empty() ? "" : &text[0], n, fx, continues);
            for (int i = 0; i < n; ++i) model.Put(text[i]);
            break;
        }
        case 4: {   // a size notification: two 16-bit values, possibly with high bits
            int height = (int)in.U32();
            int width = (int)in.U32();
            ScreenResize(&g, height, width, fx);
            FUZZ_CHECK(g.clientHeight == (height & 0xFFFF) && g.clientWidth == (width & 0xFFFF));
            int vr = g.lineHeight * RowsWritten(g) - g.clientHeight;
            int hr = g.charWidth * kScreenColumns - g.clientWidth;
            FUZZ_CHECK(g.verticalRange == (vr > 0 ? vr : 0));
            FUZZ_CHECK(g.horizontalRange == (hr > 0 ? hr : 0));
            break;
        }
        case 5:
        case 6: {   // a scroll request; the thumb position is a 16-bit value
            if (op & 0x20) {   // the wheel instead, any delta, any setting
                int delta = (int)in.U32();
                int perNotch = (int)(in.Byte() % 8) - 1;
                FUZZ_CHECK(ScreenWheel(&g, &wheelCarry, delta, perNotch, fx) == 1);
                FUZZ_CHECK(wheelCarry > -200 * kWheelDelta && wheelCarry < 200 * kWheelDelta);
                break;
            }
            int vertical = op & 0x10 ? 1 : 0;
            int request = in.Byte() % 12;
            int position = in.U16();
            int before = vertical ? g.verticalOffset : g.horizontalOffset;
            int handled = ScreenScroll(&g, vertical, request, position, fx);
            FUZZ_CHECK(handled == (request != kScrollThumbTrack && request < kScrollEnd));
            if (!handled) FUZZ_CHECK(before == (vertical ? g.verticalOffset : g.horizontalOffset));
            break;
        }
        case 7: {   // a paint rectangle in client coordinates
            int left = (int16_t)in.U16(), top = (int16_t)in.U16();
            int right = (int16_t)in.U16(), bottom = (int16_t)in.U16();
            PaintRange r;
            memset(&r, 0, sizeof r);
            if (ComputePaintRange(g, left, top, right, bottom, &r)) {
                FUZZ_CHECK(r.firstRow >= 0 && r.firstRow <= r.lastRow && r.lastRow < kScreenRows);
                FUZZ_CHECK(r.firstColumn >= 0 && r.firstColumn < kScreenColumns);
                FUZZ_CHECK(r.count >= 1 && r.firstColumn + r.count <= kScreenColumns);
                // The cells drawn lie inside the screen block.
                FUZZ_CHECK(r.lastRow * kScreenColumns + r.firstColumn + r.count <= kScreenBytes);
            }
            break;
        }
        }
        CheckGeometry(g);
        FUZZ_CHECK(g.cursorRow == model.row && g.cursorColumn == model.column);
    }
    FUZZ_CHECK(model.Matches(screen));
    // The copied text stays inside a buffer of any size.
    int copySize = (int)(in.U16() % (kScreenCopySize + 1));
    std::vector<char> copied((size_t)(copySize > 0 ? copySize : 1), 'Z');
    int n = ScreenCopyText(screen, continues, g, &copied[0], copySize);
    if (copySize > 0) FUZZ_CHECK(n >= 0 && n < copySize && copied[n] == '\0');
    else FUZZ_CHECK(n == 0);
    return 0;
}
