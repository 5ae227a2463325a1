// Program entry: settings, command line, resource library, dial-up binding,
// main window, message loop.
#include "main_window.h"
#include "startup.h"
#include "status_window.h"
#include "../core/handles.h"
#include "../core/state.h"
#include "../dialup/dialup.h"
#include "../settings/settings.h"

namespace {

// Runs the main window's messages until WM_QUIT; its exit code.
int RunMessageLoop()
{
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0) return (int)msg.wParam;
        if (got == -1) return 0;  // a broken queue ends the run as a failed one
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState)
{
    LoadSettings();
    g_commandLine = commandLine ? commandLine : "";
    ParseCommandLine();

    int registered = previous || RegisterMainClass(instance);
    // The resource library RegisterMainClass loaded is freed on every way out.
    ModuleHandle resourceLibrary(g_state.resourceLibrary);
    if (!registered) return 0;
    if (UsageRequested()) {
        // Asked for help: the usage is all this start does.
        ShowUsage();
        return 0;
    }
    g_state.dialUpAvailable = BindDialUp();
    RegisterStatusWindow();
    int exitCode = 0;
    if (CreateMainWindow(instance, showState)) {
        exitCode = RunMessageLoop();
        ReportRunEnd(exitCode);
    }
    ReleaseDialUp();
    return exitCode;
}
