// Connect and Disconnect: the session's opening and closing framed by the
// menu states, which belong to the main window.
#include "connect.h"

#include "menu_state.h"
#include "../core/catalogue.h"
#include "../core/status.h"
#include "../core/settings_record.h"
#include "../core/state.h"
#include "../ftp/session.h"
#include "../resources/ids.h"
#include "../transcript/report.h"

int Connect(HWND window)
{
    SetStatusText(Loaded(IDS_CONNECTING).c_str());
    SetMenuState(window, MENU_BUSY);
    ReportInfo(window, Loaded(IDS_CONNECTING).c_str(), 1);
    // Without a server name there is nobody to connect to: say where it is
    // set rather than let the network say it reached nobody.
    if (!g_settings.Host[0]) {
        ReportError(window, Loaded(IDS_NO_SERVER).c_str(), 1);
        SetMenuState(window, MENU_NO_SESSION);
        return 0;
    }
    if (OpenSession(window)) {
        ReportInfo(window, Formatted(IDS_CONNECTED, g_settings.Host, g_settings.User).c_str(), 1);
        SetMenuState(window, MENU_SESSION_OPEN);
    } else {
        SetMenuState(window, MENU_NO_SESSION);
    }
    return g_ftp.sessionOpen;
}

int Disconnect(HWND window)
{
    SetStatusText(Loaded(IDS_DISCONNECTING).c_str());
    SetMenuState(window, MENU_BUSY);
    CloseSession(window);
    SetMenuState(window, MENU_NO_SESSION);
    return 1;
}
