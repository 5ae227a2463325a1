// The transcript screen rules, run against a recorded stand-in for the window.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "transcript/screen.h"

namespace {

struct Call {
    std::string what;
    int a, b, c, d;
};

// Records what the rules ask of the window; the line-down request is handled
// at once, as the window procedure does.
class Recorder : public ScreenEffects {
public:
    Recorder(ScreenGeometry* g, const FollowMetrics& m) : g_(g), metrics(m) {}
    void InvalidateCell(int l, int t, int r, int b) override { Add("cell", l, t, r, b); }
    void InvalidateAll(int erase) override { Add("all", erase); }
    void Beep() override { Add("beep"); }
    void RequestLineDown() override
    {
        Add("linedown");
        ScreenScroll(g_, 1, kScrollLineDown, 0, *this);
    }
    void ScrollContent(int dx, int dy) override { Add("scroll", dx, dy); }
    void SetScrollPosition(int v, int p, int redraw) override { Add("pos", v, p, redraw); }
    void SetScrollRangeMax(int v, int m, int redraw) override { Add("range", v, m, redraw); }
    void Update() override { Add("update"); }
    FollowMetrics GetFollowMetrics() override { return metrics; }

    int Count(const std::string& what) const
    {
        int n = 0;
        for (const Call& c : calls) n += c.what == what;
        return n;
    }
    std::vector<Call> Only(const std::string& what) const
    {
        std::vector<Call> out;
        for (const Call& c : calls) if (c.what == what) out.push_back(c);
        return out;
    }
    std::vector<Call> calls;

private:
    void Add(const char* what, int a = 0, int b = 0, int c = 0, int d = 0) { calls.push_back({what, a, b, c, d}); }
    ScreenGeometry* g_;

public:
    FollowMetrics metrics;
};

// Cells 8 x 16 pixels: the whole screen is 800 x 3200. The window is tall
// enough that the follow rule stays quiet unless a test wants it.
class Screen : public ::testing::Test {
protected:
    Screen() : fx(&g, FollowMetrics{5000, 20, 20, 4, 16})
    {
        ScreenInit(screen, &g);
        g.charWidth = 8;
        g.lineHeight = 16;
    }
    void Write(const std::string& s) { ScreenWrite(screen, &g, s.data(), (int)s.size(), fx); }
    std::string Row(int r) const { return std::string(screen + r * kScreenColumns, kScreenColumns); }
    static std::string Padded(const std::string& s) { return s + std::string(kScreenColumns - s.size(), ' '); }
    void Resize(int height, int width) { ScreenResize(&g, height, width, fx); }

    char screen[kScreenBytes];
    ScreenGeometry g;
    Recorder fx;
};

TEST_F(Screen, StartsBlankWithCursorHome)
{
    for (int i = 0; i < kScreenBytes; i++) ASSERT_EQ(screen[i], ' ') << i;
    EXPECT_EQ(g.cursorRow, 0);
    EXPECT_EQ(g.cursorColumn, 0);
}

struct WriteCase {
    const char* name;
    std::string input;
    std::string row0, row1;
    int cursorRow, cursorColumn;
    int beeps;
};

TEST_F(Screen, WritesTeletypeFashion)
{
    std::string hundred;
    for (int i = 0; i < 100; i++) hundred += char('!' + i % 90);
    const WriteCase cases[] = {
        {"100 characters wrap", hundred, hundred, Padded(""), 1, 0, 0},
        {"101st lands on the next row", hundred + "X", hundred, Padded("X"), 1, 1, 0},
        {"carriage return overwrites", "abc\rx", Padded("xbc"), Padded(""), 0, 1, 0},
        {"line feed keeps the column", "ab\ncd", Padded("ab"), Padded("  cd"), 1, 4, 0},
        {"bell stores nothing", "a\ab", Padded("ab"), Padded(""), 0, 2, 1},
        {"tab and zero byte are one cell each", std::string("a\tb\0c", 5), Padded(std::string("a\tb\0c", 5)),
         Padded(""), 0, 5, 0},
        {"bytes from 0x80 are ordinary", "\x87\x8a\x8d\xff", Padded("\x87\x8a\x8d\xff"), Padded(""), 0, 4, 0},
        {"empty write", "", Padded(""), Padded(""), 0, 0, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenInit(screen, &g);
        fx.calls.clear();
        Write(c.input);
        EXPECT_EQ(Row(0), c.row0);
        EXPECT_EQ(Row(1), c.row1);
        EXPECT_EQ(g.cursorRow, c.cursorRow);
        EXPECT_EQ(g.cursorColumn, c.cursorColumn);
        EXPECT_EQ(fx.Count("beep"), c.beeps);
        ASSERT_FALSE(fx.calls.empty());
        EXPECT_EQ(fx.calls.back().what, "update");   // the window is repainted at the end of every write
    }
}

TEST_F(Screen, NegativeLengthChangesNothing)
{
    ScreenWrite(screen, &g, "abc", -3, fx);
    EXPECT_EQ(Row(0), Padded(""));
    EXPECT_EQ(g.cursorColumn, 0);
    ASSERT_EQ(fx.calls.size(), 1u);
    EXPECT_EQ(fx.calls[0].what, "update");
}

TEST_F(Screen, EachCharacterInvalidatesOnlyItsCell)
{
    g.horizontalOffset = 16;
    g.verticalOffset = 32;
    g.cursorRow = 5;
    g.cursorColumn = 3;
    Write("z");
    std::vector<Call> cells = fx.Only("cell");
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].a, 8 * 3 - 16);
    EXPECT_EQ(cells[0].b, 16 * 5 - 32);
    EXPECT_EQ(cells[0].c, 8 * 4 - 16);
    EXPECT_EQ(cells[0].d, 16 * 6 - 32);
    EXPECT_EQ(fx.Count("all"), 0);
}

TEST_F(Screen, LineFeedOnLastRowMovesEverythingUp)
{
    for (int r = 0; r < kScreenRows; r++) {
        char tag[8];
        snprintf(tag, sizeof tag, "R%03d", r);
        for (int c = 0; c < kScreenColumns; c++) screen[r * kScreenColumns + c] = tag[c % 4];
    }
    std::vector<std::string> before;
    for (int r = 0; r < kScreenRows; r++) before.push_back(Row(r));
    g.cursorRow = 199;
    g.cursorColumn = 7;
    Write("\n");
    for (int r = 0; r < kScreenRows - 1; r++) ASSERT_EQ(Row(r), before[r + 1]) << "row " << r;
    EXPECT_EQ(Row(199), Padded(""));
    EXPECT_EQ(g.cursorRow, 199);
    EXPECT_EQ(g.cursorColumn, 7);
    std::vector<Call> all = fx.Only("all");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].a, 0);   // without erasing

    // More lines keep the cursor on the last row and text arrives there.
    Write("\r\nlast");
    EXPECT_EQ(g.cursorRow, 199);
    EXPECT_EQ(Row(199), Padded("last"));
    EXPECT_EQ(Row(197), before[199]);
}

struct FollowCase {
    const char* name;
    int verticalOffset;
    int horizontalRange;
    int rowBefore;
    bool lineDown;
};

TEST_F(Screen, FollowRuleAsksForOneLineDown)
{
    // Visible estimate: (offset + 300 - 20 - 20 - 4 - H - 1) / 16: 15 unscrolled, 25 at 160.
    fx.metrics = FollowMetrics{300, 20, 20, 4, 16};
    const FollowCase cases[] = {
        {"far from the bottom", 0, 0, 12, false},
        {"cursor reaches the last visible row", 0, 0, 13, true},
        {"cursor already below the view", 0, 0, 40, true},
        {"horizontal bar takes a thumb height", 0, 400, 12, true},
        {"scrolled view follows further down", 160, 0, 22, false},
        {"scrolled view at its last row", 160, 0, 23, true},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenInit(screen, &g);
        g.clientHeight = 250;
        g.verticalRange = 3200 - 250;
        g.verticalOffset = c.verticalOffset;
        g.horizontalRange = c.horizontalRange;
        g.cursorRow = c.rowBefore;
        fx.calls.clear();
        Write("\n");
        EXPECT_EQ(fx.Count("linedown"), c.lineDown ? 1 : 0);
        EXPECT_EQ(g.verticalOffset, c.verticalOffset + (c.lineDown ? 16 : 0));
    }
}

TEST_F(Screen, FollowRuleAtTheBottomScrollsNothing)
{
    fx.metrics = FollowMetrics{300, 20, 20, 4, 16};
    g.clientHeight = 250;
    g.verticalRange = 3200 - 250;
    g.verticalOffset = g.verticalRange;
    g.cursorRow = 199;
    Write("\n");
    EXPECT_EQ(fx.Count("linedown"), 1);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);
    std::vector<Call> moves = fx.Only("scroll");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].b, 0);
}

TEST_F(Screen, LastVisibleRowIsCappedAndNeedsACellHeight)
{
    g.verticalOffset = 100000;
    EXPECT_EQ(LastVisibleRow(g, FollowMetrics{300, 20, 20, 4, 16}), 199);
    g.lineHeight = 0;
    EXPECT_EQ(LastVisibleRow(g, FollowMetrics{300, 20, 20, 4, 16}), -1);
    g.cursorRow = 5;
    Write("\n");   // no division by zero, no request
    EXPECT_EQ(fx.Count("linedown"), 0);
    EXPECT_EQ(g.cursorRow, 6);
}

struct ResizeCase {
    const char* name;
    int height, width;
    int verticalRange, horizontalRange;
};

TEST_F(Screen, ResizeSetsRangesAndBars)
{
    const ResizeCase cases[] = {
        {"larger than the screen", 4000, 1000, 0, 0},
        {"exactly the screen", 3200, 800, 0, 0},
        {"smaller", 600, 400, 2600, 400},
        {"values are 16-bit", 0x10000 + 600, 0x30000 + 400, 2600, 400},
        {"zero client", 0, 0, 3200, 800},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fx.calls.clear();
        Resize(c.height, c.width);
        EXPECT_EQ(g.clientHeight, c.height & 0xFFFF);
        EXPECT_EQ(g.clientWidth, c.width & 0xFFFF);
        EXPECT_EQ(g.verticalRange, c.verticalRange);
        EXPECT_EQ(g.horizontalRange, c.horizontalRange);
        EXPECT_EQ(g.verticalOffset, 0);
        EXPECT_EQ(g.horizontalOffset, 0);
        std::vector<Call> ranges = fx.Only("range");
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[0].a, 1);
        EXPECT_EQ(ranges[0].b, c.verticalRange);
        EXPECT_EQ(ranges[0].c, 1);
        EXPECT_EQ(ranges[1].a, 0);
        EXPECT_EQ(ranges[1].b, c.horizontalRange);
        std::vector<Call> positions = fx.Only("pos");
        ASSERT_EQ(positions.size(), 2u);
        EXPECT_EQ(positions[0].c, 0);   // thumb set without redrawing, the range redraws
        EXPECT_EQ(fx.calls.back().what, "all");
        EXPECT_EQ(fx.calls.back().a, 1);
    }
}

TEST_F(Screen, ShrinkingPullsOffsetsBack)
{
    Resize(600, 400);
    g.verticalOffset = 2600;
    g.horizontalOffset = 400;
    fx.calls.clear();
    Resize(1000, 600);   // ranges 2200 and 200
    EXPECT_EQ(g.verticalOffset, 2200);
    EXPECT_EQ(g.horizontalOffset, 200);
    std::vector<Call> moves = fx.Only("scroll");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].a, 0);
    EXPECT_EQ(moves[0].b, 400);    // content moves down by what the offset lost
    EXPECT_EQ(moves[1].a, 200);
    EXPECT_EQ(moves[1].b, 0);
    std::vector<Call> positions = fx.Only("pos");
    EXPECT_EQ(positions[0].b, 2200);
    EXPECT_EQ(positions[1].b, 200);

    // Growing past the screen brings both offsets to 0.
    Resize(5000, 5000);
    EXPECT_EQ(g.verticalOffset, 0);
    EXPECT_EQ(g.horizontalOffset, 0);
}

struct ScrollCase {
    const char* name;
    int vertical;
    int offset;
    int request;
    int position;
    int handled;
    int newOffset;
};

TEST_F(Screen, ScrollRequestsAreClamped)
{
    // Vertical: range 2600, line 16, page 600. Horizontal: range 400, column 8, page 400.
    const ScrollCase cases[] = {
        {"line up at 0", 1, 0, kScrollLineUp, 0, 1, 0},
        {"line up", 1, 100, kScrollLineUp, 0, 1, 84},
        {"line down", 1, 0, kScrollLineDown, 0, 1, 16},
        {"line down at the range", 1, 2600, kScrollLineDown, 0, 1, 2600},
        {"page up near the top", 1, 100, kScrollPageUp, 0, 1, 0},
        {"page down", 1, 0, kScrollPageDown, 0, 1, 600},
        {"page down near the end", 1, 2500, kScrollPageDown, 0, 1, 2600},
        {"thumb position", 1, 0, kScrollThumbPosition, 1234, 1, 1234},
        {"thumb past the range", 1, 0, kScrollThumbPosition, 65535, 1, 2600},
        {"top", 1, 500, kScrollTop, 0, 1, 0},
        {"bottom", 1, 0, kScrollBottom, 0, 1, 2600},
        {"thumb tracking ignored", 1, 500, kScrollThumbTrack, 9, 0, 500},
        {"end of scroll ignored", 1, 500, kScrollEnd, 0, 0, 500},
        {"unknown request ignored", 1, 500, 42, 0, 0, 500},
        {"negative request ignored", 1, 500, -1, 0, 0, 500},
        {"line left at 0", 0, 0, kScrollLineUp, 0, 1, 0},
        {"line right", 0, 0, kScrollLineDown, 0, 1, 8},
        {"page right", 0, 100, kScrollPageDown, 0, 1, 400},
        {"left", 0, 300, kScrollTop, 0, 1, 0},
        {"right", 0, 0, kScrollBottom, 0, 1, 400},
        {"horizontal thumb", 0, 0, kScrollThumbPosition, 77, 1, 77},
        {"horizontal thumb tracking", 0, 30, kScrollThumbTrack, 77, 0, 30},
    };
    Resize(600, 400);
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        int& offset = c.vertical ? g.verticalOffset : g.horizontalOffset;
        int& other = c.vertical ? g.horizontalOffset : g.verticalOffset;
        offset = c.offset;
        other = 0;
        fx.calls.clear();
        EXPECT_EQ(ScreenScroll(&g, c.vertical, c.request, c.position, fx), c.handled);
        EXPECT_EQ(offset, c.newOffset);
        EXPECT_EQ(other, 0);
        if (!c.handled) {
            EXPECT_TRUE(fx.calls.empty());
            continue;
        }
        std::vector<Call> moves = fx.Only("scroll");
        ASSERT_EQ(moves.size(), 1u);   // also when nothing moves
        int d = c.newOffset - c.offset;
        EXPECT_EQ(c.vertical ? moves[0].b : moves[0].a, -d);
        EXPECT_EQ(c.vertical ? moves[0].a : moves[0].b, 0);
        std::vector<Call> positions = fx.Only("pos");
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].a, c.vertical);
        EXPECT_EQ(positions[0].b, c.newOffset);
        EXPECT_EQ(positions[0].c, 1);
    }
}

struct PaintCase {
    const char* name;
    int verticalOffset, horizontalOffset;
    int left, top, right, bottom;
    int drawn;
    PaintRange range;
};

TEST_F(Screen, PaintRangeCoversOnlyExistingCells)
{
    const PaintCase cases[] = {
        {"one cell", 0, 0, 8, 16, 16, 32, 1, {1, 1, 1, 1}},
        {"partial cells round outwards", 0, 0, 5, 10, 20, 40, 1, {0, 2, 0, 3}},
        {"whole client, larger than the screen", 0, 0, 0, 0, 2000, 5000, 1, {0, 199, 0, 100}},
        {"right of column 99 and below row 199", 0, 0, 790, 3190, 900, 3300, 1, {199, 199, 98, 2}},
        {"scrolled view", 32, 16, 0, 0, 16, 16, 1, {2, 2, 2, 2}},
        {"scrolled to the far end", 2600, 400, 0, 0, 400, 600, 1, {162, 199, 50, 50}},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        g.verticalOffset = c.verticalOffset;
        g.horizontalOffset = c.horizontalOffset;
        PaintRange r = {-9, -9, -9, -9};
        EXPECT_EQ(ComputePaintRange(g, c.left, c.top, c.right, c.bottom, &r), c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(r.firstRow, c.range.firstRow);
        EXPECT_EQ(r.lastRow, c.range.lastRow);
        EXPECT_EQ(r.firstColumn, c.range.firstColumn);
        EXPECT_EQ(r.count, c.range.count);
        EXPECT_LE(r.firstColumn + r.count, kScreenColumns);
    }
}

TEST_F(Screen, PaintWithoutCellSizesDrawsNothing)
{
    g.lineHeight = 0;
    PaintRange r;
    EXPECT_EQ(ComputePaintRange(g, 0, 0, 100, 100, &r), 0);
    g.lineHeight = 16;
    g.charWidth = 0;
    EXPECT_EQ(ComputePaintRange(g, 0, 0, 100, 100, &r), 0);
}

} // namespace
