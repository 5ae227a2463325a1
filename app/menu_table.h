// Which menu entries each menu state enables or greys, kept as data so that
// the rules can be checked without a window.
#ifndef VARNEL_MENU_TABLE_H
#define VARNEL_MENU_TABLE_H

// The five menu states: the number every caller of SetMenuState passes.
enum MenuStateId {
    MENU_SESSION_OPEN = 0,      // the FTP session is open and idle
    MENU_NO_SESSION = 1,        // no FTP session is open
    MENU_BUSY = 2,              // a connect or disconnect is under way
    MENU_STATUS_OPENING = 3,    // an operation starts and its status window opens
    MENU_STATUS_CLOSING = 4     // the operation has ended and its status window closes
};

struct MenuAction {
    int entry;     // command identifier of the menu entry
    int enabled;   // 1 enable, 0 grey
};

// Longest list a state produces (Exit, View log, Run again and the eleven
// session entries).
enum { MENU_ACTIONS_MAX = 14 };

// Fills `out` with the actions of `state`, in the order they are applied, and
// returns their number. State 4 picks state 0 or 1 from `sessionOpen`, and
// gives Run again back when `runAgainAvailable` (a failed command-line run
// offered it); state 3 greys it, so that no run starts inside an operation.
// A state outside 0..4 gives no action.
int MenuStateActions(int state, int sessionOpen, int runAgainAvailable,
                     MenuAction out[MENU_ACTIONS_MAX]);

#endif
