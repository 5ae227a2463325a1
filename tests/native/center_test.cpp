// Centring arithmetic: halves truncate toward zero, nothing clamps.
#include <gtest/gtest.h>
#include <climits>
#include "core/center.h"

namespace {

struct CenterCase {
    const char* name;
    CenterRect desktop;
    CenterRect window;
    int x, y;
};

const CenterCase kCases[] = {
    {"200 wide on 1024 at origin", {0, 0, 1024, 768}, {0, 0, 200, 100}, 412, 334},
    {"window position does not matter", {0, 0, 1024, 768}, {500, 300, 700, 400}, 412, 334},
    // 1023/2 = 511, -201/2 = -100 (toward zero, not -101).
    {"odd sizes truncate toward zero", {0, 0, 1023, 767}, {0, 0, 201, 101}, 411, 333},
    {"odd window on even desktop", {0, 0, 800, 600}, {10, 10, 13, 15}, 399, 298},
    {"desktop away from origin", {-1024, 100, 0, 868}, {0, 0, 200, 100}, -612, 434},
    {"negative odd desktop edge", {-5, -5, 0, 0}, {0, 0, 1, 1}, -3, -3},
    {"larger than the desktop", {0, 0, 1024, 768}, {0, 0, 2000, 1000}, -488, -116},
    {"empty window", {0, 0, 640, 480}, {7, 7, 7, 7}, 320, 240},
    // A reversed rectangle (right < left) gives a positive half, unclamped.
    {"reversed window rectangle", {0, 0, 100, 100}, {50, 50, 0, 0}, 75, 75},
};

TEST(CenterWindowArithmetic, Cases)
{
    for (const CenterCase& c : kCases) {
        CenterPoint p = CenteredPosition(c.desktop, c.window);
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
    }
}

// Extreme rectangles neither overflow (the sanitizer build would stop) nor
// wrap around: the position stays at the far end of the coordinate range.
TEST(CenterWindowArithmetic, ExtremeRectanglesStayInRange)
{
    CenterRect desktop = {0, 0, INT_MAX, INT_MAX};
    CenterRect window = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    CenterPoint p = CenteredPosition(desktop, window);
    EXPECT_EQ(p.x, INT_MAX);
    EXPECT_EQ(p.y, INT_MAX);

    CenterRect wide = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    CenterPoint q = CenteredPosition(CenterRect{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, wide);
    EXPECT_EQ(q.x, INT_MIN);
    EXPECT_EQ(q.y, INT_MIN);
}

} // namespace
