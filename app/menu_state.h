#ifndef VARNEL_MENU_STATE_H
#define VARNEL_MENU_STATE_H
#include <windows.h>

// Applies one of the five menu states (0..4) to the menu of `window`.
void SetMenuState(HWND window, int state);

#endif
