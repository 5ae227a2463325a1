#include "center.h"
#include <climits>

namespace {

// Wide arithmetic so that absurd rectangles cannot overflow; the result is
// kept within the range of a window coordinate.
int Axis(int deskLow, int deskHigh, int winLow, int winHigh)
{
    long long v = (long long)deskLow + ((long long)deskHigh - deskLow) / 2 +
                  ((long long)winLow - winHigh) / 2;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

} // namespace

CenterPoint CenteredPosition(const CenterRect& desktop, const CenterRect& window)
{
    CenterPoint p;
    p.x = Axis(desktop.left, desktop.right, window.left, window.right);
    p.y = Axis(desktop.top, desktop.bottom, window.top, window.bottom);
    return p;
}
