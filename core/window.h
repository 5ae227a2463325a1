// Helpers for the windows and dialogs of every subsystem.
#ifndef VARNEL_WINDOW_H
#define VARNEL_WINDOW_H
#include <windows.h>

// Moves `window` so that its centre lies at the centre of the desktop (see
// CenteredPosition); its size and z-order stay.
void CenterWindow(HWND window);

#endif
