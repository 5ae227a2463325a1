// Menu states: greys and enables the main menu's entries from the state table.
#include "menu_state.h"
#include "../core/state.h"
#include "../resources/ids.h"
#include "../ftp/session.h"
#include "main_window.h"
#include "status_window.h"

namespace {

// Set once a command-line run has failed; nothing takes the offer back.
int s_runAgainOffered;

void Apply(HMENU menu, int entry, int enabled)
{
    EnableMenuItem(menu, (UINT)entry, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

} // namespace

void SetMenuState(HWND window, int state)
{
    MenuAction actions[MENU_ACTIONS_MAX];
    int count = MenuStateActions(state, g_ftp.sessionOpen, s_runAgainOffered, actions);
    if (count == 0) return;
    // The states follow the session: so does the title.
    ShowSessionInTitle(window);
    HMENU menu = GetMenu(window);
    if (!menu) return;
    for (int i = 0; i < count; ++i) Apply(menu, actions[i].entry, actions[i].enabled);
}

void OfferRunAgain(HWND window)
{
    s_runAgainOffered = 1;
    HMENU menu = GetMenu(window);
    if (menu && !g_status.window) Apply(menu, CMD_RUN_AGAIN, 1);
}

int RunAgainOffered()
{
    return s_runAgainOffered;
}
