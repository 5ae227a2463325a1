// Program entry: settings, command line, resource library, dial-up binding,
// main window, message loop.
#include "main_window.h"
#include "startup.h"
#include "status_window.h"
#include "../core/handles.h"
#include "../core/pump.h"
#include "../core/state.h"
#include "../dialup/dialup.h"
#include "../settings/settings.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState)
{
    LoadSettings();
    g_commandLine = commandLine ? commandLine : "";
    ParseCommandLine();

    int registered = previous || RegisterMainClass(instance);
    // The resource library RegisterMainClass loaded is freed on every way out.
    ModuleHandle resourceLibrary(g_run.resourceLibrary);
    if (!registered) return 0;
    if (UsageRequested()) {
        // Asked for help: the usage is all this start does.
        ShowUsage();
        return 0;
    }
    g_dialUp.available = BindDialUp();
    RegisterStatusWindow();
    int exitCode = 0;
    if (CreateMainWindow(instance, showState)) {
        exitCode = RunMessageLoop();
        ReportRunEnd(exitCode);
    }
    ReleaseDialUp();
    return exitCode;
}
