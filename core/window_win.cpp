/*
 * Centres a window by passing the desktop's and its own screen rectangles to CenteredPosition.
 */
#include "window.h"
#include "center.h"

void CenterWindow(HWND window)
{
    RECT d, w;
    GetWindowRect(GetDesktopWindow(), &d);
    GetWindowRect(window, &w);
    CenterRect desktop = {(int)d.left, (int)d.top, (int)d.right, (int)d.bottom};
    CenterRect own = {(int)w.left, (int)w.top, (int)w.right, (int)w.bottom};
    CenterPoint p = CenteredPosition(desktop, own);
    // The flags make the zero size and HWND_NOTOPMOST ignored.
    SetWindowPos(window, HWND_NOTOPMOST, p.x, p.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
