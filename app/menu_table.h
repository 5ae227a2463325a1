// Which menu entries each menu state enables or greys, kept as data so that
// the rules can be checked without a window.
#ifndef VARNEL_MENU_TABLE_H
#define VARNEL_MENU_TABLE_H

struct MenuAction {
    int entry;     // command identifier of the menu entry
    int enabled;   // 1 enable, 0 grey
};

// Longest list a state produces (Exit, View log and the eleven session entries).
enum { MENU_ACTIONS_MAX = 13 };

// Fills `out` with the actions of `state`, in the order they are applied, and
// returns their number. State 4 picks state 0 or 1 from `sessionOpen`.
// A state outside 0..4 gives no action.
int MenuStateActions(int state, int sessionOpen, MenuAction out[MENU_ACTIONS_MAX]);

#endif
