// Inputs found by the fuzz targets in fuzz/, kept as plain unit tests.
#include <gtest/gtest.h>
#include <string.h>
#include "transcript/screen.h"

namespace {

// Counts the line-down requests of the follow rule and handles them at once.
class FollowCounter : public ScreenEffects {
public:
    FollowCounter(ScreenGeometry* g, const FollowMetrics& m) : g_(g), metrics_(m) {}
    void InvalidateCell(int, int, int, int) override {}
    void InvalidateAll(int) override {}
    void Beep() override {}
    void RequestLineDown() override
    {
        ++lineDowns;
        ScreenScroll(g_, 1, kScrollLineDown, 0, *this);
    }
    void ScrollContent(int, int) override {}
    void SetScrollPosition(int, int, int) override {}
    void SetScrollRangeMax(int, int, int) override {}
    void Update() override {}
    FollowMetrics GetFollowMetrics() override { return metrics_; }
    int lineDowns = 0;

private:
    ScreenGeometry* g_;
    FollowMetrics metrics_;
};

// A window whose outer height is below caption, menu bar and frame (a
// minimised one, say) estimates a negative last visible row. That row is
// still at most the cursor row + 1, so every line feed follows by one line;
// a negative estimate is not the "cell height unknown" case.
TEST(FuzzRegressions, NegativeLastVisibleRowStillFollows)
{
    static char screen[kScreenBytes];
    ScreenGeometry g;
    memset(&g, 0, sizeof g);
    g.charWidth = 7;
    g.lineHeight = 1;
    ScreenInit(screen, &g);
    FollowCounter fx(&g, FollowMetrics{0, 0, 0, 0, 0});
    ScreenResize(&g, 0, 0, fx);   // ranges 1 (the one row written) and 700
    g.verticalOffset = 0;         // the view at the top
    ASSERT_EQ(LastVisibleRow(g, FollowMetrics{0, 0, 0, 0, 0}), -1);
    ScreenWrite(screen, &g, "\n", 1, fx);
    EXPECT_EQ(fx.lineDowns, 1);
    EXPECT_EQ(g.verticalOffset, 1);

    // The same with a real font height and a minimised window's size.
    memset(&g, 0, sizeof g);
    g.charWidth = 8;
    g.lineHeight = 16;
    ScreenInit(screen, &g);
    FollowCounter small(&g, FollowMetrics{27, 19, 19, 4, 16});
    ScreenResize(&g, 0, 160, small);
    g.verticalOffset = 0;
    ASSERT_LT(LastVisibleRow(g, FollowMetrics{27, 19, 19, 4, 16}), 0);
    ScreenWrite(screen, &g, "a\r\nb\r\n", 6, small);
    EXPECT_EQ(small.lineDowns, 2);
    EXPECT_EQ(g.verticalOffset, 32);
}

// Without a cell height there is nothing to follow by.
TEST(FuzzRegressions, NoCellHeightNoFollow)
{
    static char screen[kScreenBytes];
    ScreenGeometry g;
    memset(&g, 0, sizeof g);
    ScreenInit(screen, &g);
    FollowCounter fx(&g, FollowMetrics{0, 0, 0, 0, 0});
    ScreenWrite(screen, &g, "\n\n", 2, fx);
    EXPECT_EQ(fx.lineDowns, 0);
    EXPECT_EQ(g.cursorRow, 2);
}

} // namespace
