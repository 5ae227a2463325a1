// The main menu's states: the one place where its entries are greyed and
// enabled.
#ifndef VARNEL_MENU_STATE_H
#define VARNEL_MENU_STATE_H
#include <windows.h>

#include "menu_table.h"   // the state names, MENU_SESSION_OPEN .. MENU_STATUS_CLOSING

// Applies one of the five menu states (0..4) to the menu of `window`; a
// state outside them, a window without a menu or no window changes nothing.
void SetMenuState(HWND window, int state);

// A failed command-line run offers "Run the command line again": enabled
// now, greyed while a status window is open, and given back when it closes.
void OfferRunAgain(HWND window);
// 1 once OfferRunAgain was called in this process.
int RunAgainOffered();

#endif
