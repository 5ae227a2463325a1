// The progress bar's position from the bytes moved.
#include <gtest/gtest.h>
#include "app/status_window_rules.h"

namespace {

TEST(StatusWindowRules, BarPositionFollowsTheBytesMoved)
{
    const struct { unsigned long done, total; int position; } cases[] = {
        {0, 1000, 0},
        {1, 1000, 1},
        {999, 1000, 999},
        {1000, 1000, kProgressBarRange},
        {5, 10, 500},
        {1, 3, 333},                          // rounded down: full only when done
        {0xFFFFFFFEul, 0xFFFFFFFFul, 999},    // near 4 GB: no overflow
        {0x80000000ul, 0xFFFFFFFFul, 500},
        {2000, 1000, kProgressBarRange},      // a file that grew: capped
        {500, 0, 0},                          // size unknown: the bar stays empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(ProgressBarPosition(c.done, c.total), c.position);
    }
}

} // namespace
