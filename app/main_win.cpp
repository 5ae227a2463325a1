// Program entry: settings, command line, resource library, dial-up binding,
// main window, message loop.
#include "main_window.h"
#include "startup.h"
#include "../core/state.h"
#include "../settings/settings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState)
{
    LoadSettings();
    g_commandLine = commandLine ? commandLine : "";
    ParseCommandLine();

    if (!previous && !RegisterMainClass(instance)) {
        if (g_state.resourceLibrary) FreeLibrary(g_state.resourceLibrary);
        return 0;
    }
    if (UsageRequested()) {
        // Asked for help: the usage is all this start does.
        ShowUsage();
        FreeLibrary(g_state.resourceLibrary);
        return 0;
    }
    g_state.dialUpAvailable = BindDialUp();
    if (!CreateMainWindow(instance, showState)) {
        FreeLibrary(g_state.resourceLibrary);
        ReleaseDialUp();
        return 0;
    }

    MSG msg;
    int exitCode = 0;
    for (;;) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0) { exitCode = (int)msg.wParam; break; }
        if (got == -1) break;  // a broken queue ends the run as a failed one
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    ReportRunEnd(exitCode);
    FreeLibrary(g_state.resourceLibrary);
    ReleaseDialUp();
    return exitCode;
}
