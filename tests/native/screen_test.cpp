// The transcript screen rules, run against a recorded stand-in for the window.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "transcript/screen.h"

namespace {

// The numbers are the arguments in the order the window would get them; those a request does not
// have stay 0.
struct Call {
    std::string what;
    int a, b, c, d;
};

// Records what the rules ask of the window; the line-down request is handled
// at once, as the window procedure does.
class Recorder : public ScreenEffects {
public:
    // Only the address of the geometry is kept here, so the recorder can be built before
    // ScreenInit has filled it.
    Recorder(ScreenGeometry* g, const FollowMetrics& m) : g_(g), metrics(m) {}
    void InvalidateCell(int l, int t, int r, int b) override { Add("cell", l, t, r, b); }
    void InvalidateAll(int erase) override { Add("all", erase); }
    void Beep() override { Add("beep"); }
    // The entry is added before the scroll, so "linedown" stands ahead of the "scroll" and "pos"
    // it causes. The offset changes while ScreenWrite is still running, so the rules must cope
    // with a geometry that moves under them.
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
    // Public so that a test can replace the window's measures after the fixture is built.
    FollowMetrics metrics;
};

// Cells 8 x 16 pixels: the whole screen is 800 x 3200. The window is tall
// enough that the follow rule stays quiet unless a test wants it.
class Screen : public ::testing::Test {
protected:
    // With a height of 5000 the estimate is (5000 - 20 - 20 - 4 - 1) / 16 = 309 rows, capped at
    // the last row, 199. Writes near the top therefore never come close to it. The recorder takes
    // the address of g, which is declared before it.
    Screen() : fx(&g, FollowMetrics{5000, 20, 20, 4, 16})
    {
        // The cell sizes follow the initialisation. Tests that call ScreenInit again go on working
        // with 16 pixel lines, so they rely on it leaving the cell height alone.
        ScreenInit(screen, &g);
        g.charWidth = 8;
        g.lineHeight = 16;
    }
    // The length is passed along, so zero bytes inside s reach the screen as well.
    void Write(const std::string& s) { ScreenWrite(screen, &g, s.data(), (int)s.size(), fx, continues); }
    std::string Copied() const
    {
        std::string out(kScreenCopySize + 16, '#');
        int n = ScreenCopyText(screen, continues, g, &out[0], kScreenCopySize);
        // Equal lengths show that the copy ends in a zero and has none inside, though the screen
        // itself may hold zero bytes.
        EXPECT_EQ((size_t)n, strlen(out.c_str()));
        return out.substr(0, n);
    }
    // Every row written: the ranges cover the whole screen.
    void FillRows() { g.cursorRow = kScreenRows - 1; }
    std::string Row(int r) const { return std::string(screen + r * kScreenColumns, kScreenColumns); }
    // s must not be longer than a row: the subtraction is unsigned and would wrap to a huge count.
    static std::string Padded(const std::string& s) { return s + std::string(kScreenColumns - s.size(), ' '); }
    void Resize(int height, int width) { ScreenResize(&g, height, width, fx); }

    char screen[kScreenBytes];
    // One mark for each row, telling that its line goes on in the next row because it wrapped.
    // ScreenWrite keeps the marks and ScreenCopyText joins rows by them. ScreenInit is not given
    // them, so they have to be cleared separately.
    unsigned char continues[kScreenRows] = {};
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
    // The codes run from 33 to 122, so the row has no blank and no control character that could be
    // mistaken for padding or move the cursor.
    for (int i = 0; i < 100; i++) hundred += char('!' + i % 90);
    // The wrap happens with the 100th character, not when the 101st arrives: the cursor is already
    // at row 1, column 0. A line feed moves down only, so "cd" after "ab\n" starts in column 2.
    // Strings with a zero byte need their length given, or they would end there.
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
        // Holds for the empty write too, which still asks for its update.
        ASSERT_FALSE(fx.calls.empty());
        EXPECT_EQ(fx.calls.back().what, "update");   // the window is repainted at the end of every write
    }
}

TEST_F(Screen, NegativeLengthChangesNothing)
{
    // The marks for wrapped rows are left out here; the call works without them. A negative length
    // counts as no text but still ends in the update.
    ScreenWrite(screen, &g, "abc", -3, fx);
    EXPECT_EQ(Row(0), Padded(""));
    EXPECT_EQ(g.cursorColumn, 0);
    ASSERT_EQ(fx.calls.size(), 1u);
    EXPECT_EQ(fx.calls[0].what, "update");
}

TEST_F(Screen, ACharacterInvalidatesOnlyItsCell)
{
    g.horizontalOffset = 16;
    g.verticalOffset = 32;
    g.cursorRow = 5;
    g.cursorColumn = 3;
    Write("z");
    std::vector<Call> cells = fx.Only("cell");
    ASSERT_EQ(cells.size(), 1u);
    // A cell's place is its column or row times the cell size, less the offset: left 8, top 48,
    // right 16, bottom 64. Right and bottom are the edges of the next cell.
    EXPECT_EQ(cells[0].a, 8 * 3 - 16);
    EXPECT_EQ(cells[0].b, 16 * 5 - 32);
    EXPECT_EQ(cells[0].c, 8 * 4 - 16);
    EXPECT_EQ(cells[0].d, 16 * 6 - 32);
    EXPECT_EQ(fx.Count("all"), 0);
}

// One rectangle per row written, not one platform call per character.
TEST_F(Screen, AWriteInvalidatesOneRectanglePerRow)
{
    // Columns 97 to 99 take "abc", the wrap puts "de" on row 1 and "fg" lands on row 2. Each
    // rectangle spans just the cells written, so the first starts at 776 and the others end at 16.
    g.cursorColumn = 97;
    Write("abcde\r\nfg");
    std::vector<Call> cells = fx.Only("cell");
    ASSERT_EQ(cells.size(), 3u);
    const int expected[3][4] = {{8 * 97, 0, 800, 16}, {0, 16, 16, 32}, {0, 32, 16, 48}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].a, expected[i][0]);
        EXPECT_EQ(cells[i].b, expected[i][1]);
        EXPECT_EQ(cells[i].c, expected[i][2]);
        EXPECT_EQ(cells[i].d, expected[i][3]);
    }
    EXPECT_EQ(fx.Count("update"), 1);
}

TEST_F(Screen, LineFeedOnLastRowMovesEverythingUp)
{
    for (int r = 0; r < kScreenRows; r++) {
        char tag[8];
        // The row number is repeated across the row, which makes each row different and shows a
        // shift by any number of rows.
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
    // The whole view moved, so one full repaint replaces rectangles for single rows.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].a, 0);   // without erasing

    // More lines keep the cursor on the last row and text arrives there.
    Write("\r\nlast");
    EXPECT_EQ(g.cursorRow, 199);
    EXPECT_EQ(Row(199), Padded("last"));
    // The second line feed moves the rows up once more, so the row that began as 199 is now two
    // higher.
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
    // The cursor moves before the rule looks. From row 13 it lands on 14, one above the estimate
    // of 15, and that already asks; from 12 it lands on 13 and does not. A horizontal bar takes 16
    // pixels and lowers the estimate to 14, so 13 is enough. At offset 160 the estimate is 25 and
    // the limit 24.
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
        // A client smaller than the estimate, so that the rows written so far
        // leave room to scroll.
        g.clientHeight = 100;
        // The range that belongs to the rows up to the cursor: for row 12 it is 16 * 13 - 100 =
        // 108. Without room in it the line down would be clamped and the offset could not show
        // that the request was carried out.
        g.verticalRange = 16 * (c.rowBefore + 1) - 100;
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
    // The rule asks without checking whether there is room; it is ScreenScroll that finds the
    // offset at its limit and leaves the window alone.
    EXPECT_EQ(fx.Count("linedown"), 1);
    EXPECT_EQ(g.verticalOffset, g.verticalRange);
    EXPECT_EQ(fx.Count("scroll"), 0);
    EXPECT_EQ(fx.Count("pos"), 0);
}

TEST_F(Screen, LastVisibleRowIsCappedAndNeedsACellHeight)
{
    g.verticalOffset = 100000;
    // The offset alone would give a row in the thousands, so the cap at the last row decides.
    EXPECT_EQ(LastVisibleRow(g, FollowMetrics{300, 20, 20, 4, 16}), 199);
    g.lineHeight = 0;
    // -1 stands for no visible row. The follow rule has to treat it apart, since any cursor row is
    // greater and would otherwise ask for a scroll.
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
    // A range is the content less the client, never below 0: 3200 - 600 = 2600 and 800 - 400 =
    // 400. Sizes are cut to their low 16 bits first, so 0x10000 + 600 behaves like 600.
    const ResizeCase cases[] = {
        {"larger than the screen", 4000, 1000, 0, 0},
        {"exactly the screen", 3200, 800, 0, 0},
        {"smaller", 600, 400, 2600, 400},
        {"values are 16-bit", 0x10000 + 600, 0x30000 + 400, 2600, 400},
        {"zero client", 0, 0, 3200, 800},
    };
    // Without this only one row would count as written and the vertical ranges would come out far
    // smaller.
    FillRows();
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fx.calls.clear();
        Resize(c.height, c.width);
        EXPECT_EQ(g.clientHeight, c.height & 0xFFFF);
        EXPECT_EQ(g.clientWidth, c.width & 0xFFFF);
        EXPECT_EQ(g.verticalRange, c.verticalRange);
        EXPECT_EQ(g.horizontalRange, c.horizontalRange);
        // The view starts at the bottom (range 0) and stays there.
        EXPECT_EQ(g.verticalOffset, c.verticalRange);
        // Only the vertical view sticks to its end: the horizontal offset also equals its old
        // range of 0, yet it does not follow when the range grows.
        EXPECT_EQ(g.horizontalOffset, 0);
        std::vector<Call> ranges = fx.Only("range");
        ASSERT_EQ(ranges.size(), 2u);
        // The vertical bar comes first and is marked 1, the horizontal one second and marked 0.
        EXPECT_EQ(ranges[0].a, 1);
        EXPECT_EQ(ranges[0].b, c.verticalRange);
        EXPECT_EQ(ranges[0].c, 0);
        EXPECT_EQ(ranges[1].a, 0);
        EXPECT_EQ(ranges[1].b, c.horizontalRange);
        std::vector<Call> positions = fx.Only("pos");
        ASSERT_EQ(positions.size(), 2u);
        EXPECT_EQ(positions[0].c, 1);   // the range set without redrawing, the thumb redraws
        // The repaint comes after both bars are set, and this one erases, unlike the one after a
        // line feed on the last row.
        EXPECT_EQ(fx.calls.back().what, "all");
        EXPECT_EQ(fx.calls.back().a, 1);
    }
}

// The vertical range covers the rows written so far, not the blank ones below.
TEST_F(Screen, VerticalRangeCoversTheRowsWritten)
{
    Resize(100, 400);
    EXPECT_EQ(g.verticalRange, 0);   // one row of 16 pixels in a client of 100
    fx.calls.clear();
    std::vector<int> ranges;
    // Each write leaves the cursor one row further down. Six rows take 96 pixels and still fit
    // into 100; the seventh makes 112 and the first range of 12. Writes that leave the range at 0
    // do not set it again, so only five calls are recorded.
    for (int i = 0; i < 10; i++) Write("line\r\n");
    for (const Call& c : fx.Only("range")) {
        EXPECT_EQ(c.a, 1);
        ranges.push_back(c.b);
    }
    // Rows 0..10 after ten lines; the range moves once a row no longer fits.
    EXPECT_EQ(ranges, (std::vector<int>{12, 28, 44, 60, 76}));
    EXPECT_EQ(g.verticalRange, 11 * 16 - 100);
    // A resize to the same size must arrive at the same range as the writes did.
    Resize(100, 400);
    EXPECT_EQ(g.verticalRange, 11 * 16 - 100);
    // Moving the cursor to the last row is enough, since the range is worked out from the cursor's
    // row.
    FillRows();
    Resize(100, 400);
    EXPECT_EQ(g.verticalRange, 3200 - 100);
}

// A view at the bottom stays at the bottom when the window gets smaller, so
// that the newest line stays in view; elsewhere the offset is kept.
TEST_F(Screen, ShrinkingKeepsTheNewestLineInView)
{
    g.cursorRow = 50;                    // 51 rows: 816 pixels
    // At height 600 the range is 816 - 600 = 216, so the offset 216 is the bottom and moves on to
    // 516 when the height drops to 300. An offset of 100 is not at the bottom and stays, though
    // the range grows all the same.
    const struct { const char* name; int offset; int newOffset; } cases[] = {
        {"at the bottom", 816 - 600, 816 - 300},
        {"above the bottom", 100, 100},
        {"at the top", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resize(600, 400);
        // Set after the first resize, which would otherwise move or clamp it.
        g.verticalOffset = c.offset;
        fx.calls.clear();
        Resize(300, 400);
        EXPECT_EQ(g.verticalRange, 816 - 300);
        EXPECT_EQ(g.verticalOffset, c.newOffset);
        std::vector<Call> positions = fx.Only("pos");
        ASSERT_EQ(positions.size(), 2u);
        EXPECT_EQ(positions[0].b, c.newOffset);
        g.verticalOffset = 0;
    }
}

TEST_F(Screen, ShrinkingPullsOffsetsBack)
{
    FillRows();
    Resize(600, 400);
    g.verticalOffset = 2000;
    g.horizontalOffset = 400;
    // The offset of 2000 is beyond the new range and is pulled back to 1800, which puts the view
    // at the bottom for the next step.
    Resize(1400, 400);   // vertical range 1800
    fx.calls.clear();
    // Vertically the view goes from 1800 to 2200 and the content moves by 1800 - 2200 = -400.
    // Horizontally 400 is beyond 200, so the content moves back by 400 - 200 = 200.
    Resize(1000, 600);   // ranges 2200 and 200: the view at the bottom stays there
    EXPECT_EQ(g.verticalOffset, 2200);
    EXPECT_EQ(g.horizontalOffset, 200);
    std::vector<Call> moves = fx.Only("scroll");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].a, 0);
    EXPECT_EQ(moves[0].b, -400);   // the content moves up by what the offset gained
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

// handled is the expected return value. It says whether the request is one the rules act on, not
// whether the view moved.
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
    FillRows();
    // Sets the ranges and page sizes the table counts on. A page down from 2500 would reach 3100
    // and is held at 2600; a page right from 100 would reach 500 and is held at 400.
    Resize(600, 400);
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The references let one set of checks serve both directions and also show that the other
        // offset is left alone.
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
        int d = c.newOffset - c.offset;
        if (d == 0) {
            EXPECT_TRUE(fx.calls.empty());   // nothing to move asks nothing of the window
            continue;
        }
        std::vector<Call> moves = fx.Only("scroll");
        ASSERT_EQ(moves.size(), 1u);
        // The content moves against the offset: a line down raises the offset by 16 and shifts the
        // picture by -16.
        EXPECT_EQ(c.vertical ? moves[0].b : moves[0].a, -d);
        EXPECT_EQ(c.vertical ? moves[0].a : moves[0].b, 0);
        std::vector<Call> positions = fx.Only("pos");
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].a, c.vertical);
        EXPECT_EQ(positions[0].b, c.newOffset);
        EXPECT_EQ(positions[0].c, 1);
    }
}

// The expected range lists first row, last row, first column and number of columns: the last row
// is included, whereas columns are given as a count.
struct PaintCase {
    const char* name;
    int verticalOffset, horizontalOffset;
    int left, top, right, bottom;
    int drawn;
    PaintRange range;
};

TEST_F(Screen, PaintRangeCoversOnlyExistingCells)
{
    // Right and bottom edges are not included, so 8 to 16 is column 1 alone. For 5 to 20 the
    // columns are 0 to 2, a count of 3. At offset 2600 the top pixel falls in the middle of row
    // 162, which still has to be drawn.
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
        // Values that no result can have, so a field left unwritten fails the comparison.
        PaintRange r = {-9, -9, -9, -9};
        EXPECT_EQ(ComputePaintRange(g, c.left, c.top, c.right, c.bottom, &r), c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(r.firstRow, c.range.firstRow);
        EXPECT_EQ(r.lastRow, c.range.lastRow);
        EXPECT_EQ(r.firstColumn, c.range.firstColumn);
        EXPECT_EQ(r.count, c.range.count);
        // Drawing takes count characters from the row, so more would run into the next row of the
        // buffer.
        EXPECT_LE(r.firstColumn + r.count, kScreenColumns);
    }
}

// The deltas are given one after another with one carry, as a fine wheel would send them. A full
// notch is 120, and negative values move down.
struct WheelCase {
    const char* name;
    int offset;
    std::vector<int> deltas;
    int linesPerNotch;
    int newOffset;
};

TEST_F(Screen, WheelMovesTheViewByTheUsersLines)
{
    // Range 2600, line 16, page 600.
    const WheelCase cases[] = {
        {"one notch towards the user moves down", 0, {-120}, 3, 48},
        {"one notch away moves up", 480, {120}, 3, 432},
        {"clamped at the top", 16, {120}, 3, 0},
        {"clamped at the bottom", 2590, {-240}, 3, 2600},
        {"fine steps add up", 0, {-40, -40, -40}, 3, 48},
        {"steps below one line wait", 0, {-30}, 3, 0},
        {"a change of direction drops the rest", 480, {-30, 40}, 3, 464},
        {"a page per notch", 0, {-240}, kWheelPageScroll, 1200},
        {"no scrolling set", 480, {-120}, 0, 480},
        {"a huge delta", 1000, {-2000000000}, 3, 2600},
    };
    FillRows();
    // At this size a page is 600 pixels, so two notches by page make 1200.
    Resize(600, 400);
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        g.verticalOffset = c.offset;
        // The caller owns the remainder between wheel messages. With 3 lines to a notch, -40 is
        // one line, while -30 is three quarters of one and waits. If -30 were kept against the 40
        // that follows, the sum of 10 would move nothing; dropping it gives one line up, from 480
        // to 464.
        int carry = 0;
        // The result is 1 even when nothing moves, be it a waiting remainder or a setting of no
        // lines. The huge delta times 3 exceeds 32 bits and must still end at the range.
        for (int d : c.deltas) EXPECT_EQ(ScreenWheel(&g, &carry, d, c.linesPerNotch, fx), 1);
        EXPECT_EQ(g.verticalOffset, c.newOffset);
        EXPECT_EQ(g.horizontalOffset, 0);
    }
}

struct CopyCase {
    const char* name;
    std::string written;
    std::string copied;
};

TEST_F(Screen, CopiedTextHoldsTheLinesWritten)
{
    const std::string hundred(100, 'h');
    // An unfinished line gets its CR LF too, but the empty cursor row after a finished one adds no
    // line. In "exactly a row" the wrap has already moved the cursor to row 1 and the line feed
    // takes it to row 2; the blank row 1 is joined to the full row, so no empty line appears in
    // the copy. Blanks at the end of a row are cut only when the line ends there.
    const CopyCase cases[] = {
        {"nothing written", "", ""},
        {"lines end in CR LF, trailing blanks cut", "one  \r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"an unfinished line", "one\r\ntw", "one\r\ntw\r\n"},
        {"a line wrapped at the edge is joined", hundred + "tail\r\n", hundred + "tail\r\n"},
        {"exactly a row", hundred + "\r\nnext\r\n", hundred + "\r\nnext\r\n"},
        {"blanks before the edge are kept when the line goes on", std::string(99, 'x') + "  y\r\n",
         std::string(99, 'x') + "  y\r\n"},
        {"an empty line between", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"zero bytes become blanks", std::string("a\0b\r\n", 5), "a b\r\n"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenInit(screen, &g);
        // ScreenInit does not see the marks, so a wrap from the case before would join rows of
        // this one.
        memset(continues, 0, sizeof continues);
        Write(c.written);
        EXPECT_EQ(Copied(), c.copied);
    }
}

TEST_F(Screen, CopiedTextFollowsTheScreenAndItsBuffer)
{
    // The oldest rows fall off the top, wrapped ones along with their marks.
    for (int i = 0; i < 250; i++) Write(std::string(150, char('a' + i % 26)) + "\r\n");
    // 199 rows hold 99 lines and the second half of the one before.
    std::string expected = std::string(50, char('a' + 150 % 26)) + "\r\n";
    // Each text takes two rows, and the cursor's blank row leaves 199 for text: 99 whole lines,
    // numbers 151 to 249, and the last 50 characters of number 150.
    for (int i = 151; i < 250; i++) expected += std::string(150, char('a' + i % 26)) + "\r\n";
    EXPECT_EQ(Copied(), expected);

    char small[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // Six bytes hold five characters and the closing zero, so the byte at index 6 must keep its
    // mark.
    EXPECT_EQ(ScreenCopyText(screen, continues, g, small, 6), 5);
    EXPECT_STREQ(small, std::string(5, char('a' + 150 % 26)).c_str());
    EXPECT_EQ(small[6], '#');
    EXPECT_EQ(ScreenCopyText(screen, continues, g, small, 0), 0);
    // 150 % 26 is 20, which is the letter u from the copy before; a size of 0 must not even write
    // a closing zero over it.
    EXPECT_EQ(small[0], 'u');
}

TEST_F(Screen, PaintWithoutCellSizesDrawsNothing)
{
    g.lineHeight = 0;
    PaintRange r;
    // Either cell size would be a divisor, so a zero in one of them has to end the work with 0
    // before any row or column is computed.
    EXPECT_EQ(ComputePaintRange(g, 0, 0, 100, 100, &r), 0);
    g.lineHeight = 16;
    g.charWidth = 0;
    EXPECT_EQ(ComputePaintRange(g, 0, 0, 100, 100, &r), 0);
}

} // namespace
