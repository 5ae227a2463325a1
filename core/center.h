// Where a window goes so that its centre lies at the centre of the desktop.
#ifndef VARNEL_CENTER_H
#define VARNEL_CENTER_H

struct CenterRect {
    int left, top, right, bottom;
};

struct CenterPoint {
    int x, y;
};

// Top-left corner for `window` centred on `desktop`. Each half is a signed
// division by 2 that truncates toward zero; nothing keeps the result on the
// desktop, so a window larger than the desktop gets a negative position.
CenterPoint CenteredPosition(const CenterRect& desktop, const CenterRect& window);

#endif
