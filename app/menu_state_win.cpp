// Menu states: greys and enables the main menu's entries from the state table.
#include "menu_state.h"
#include "menu_table.h"
#include "../core/state.h"

void SetMenuState(HWND window, int state)
{
    MenuAction actions[MENU_ACTIONS_MAX];
    int count = MenuStateActions(state, g_state.sessionOpen, actions);
    if (count == 0) return;
    HMENU menu = GetMenu(window);
    if (!menu) return;
    for (int i = 0; i < count; ++i)
        EnableMenuItem(menu, (UINT)actions[i].entry,
                       MF_BYCOMMAND | (actions[i].enabled ? MF_ENABLED : MF_GRAYED));
}
