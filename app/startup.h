// Start-up: the command line's switches, the resource library, the dial-up
// library and the main window. Everything here runs once, on the program's
// one thread, before the message loop (WinMain in main_win.cpp).
#ifndef VARNEL_STARTUP_H
#define VARNEL_STARTUP_H
#include <windows.h>

// Loads the resource library into g_run.resourceLibrary and the program
// icon, then registers the main window class. 0 when the library cannot be
// loaded (a box says so, except with -Q) or the class cannot be registered.
int RegisterMainClass(HINSTANCE instance);
// Creates the main window; a batch run happens inside its creation. Shown
// with showState only for an interactive run. 1 on success, 0 otherwise.
int CreateMainWindow(HINSTANCE instance, int showState);
// Reads g_commandLine into g_commandString, rdocsMode, unattended, Host,
// Password and User, and remembers whether -? or /? was given and what could
// not be held whole. Runs before the resource library is loaded, so it
// reports nothing itself.
void ParseCommandLine();
// What ParseCommandLine could not hold whole: CMDLINE_CUT_* bits (cmdline.h),
// 0 when everything fit. A batch run with a cut refuses to start.
int CommandLineCuts();
// -? or /? was given: the program shows its usage and does nothing else.
int UsageRequested();
// The usage box: every switch and batch word with its meaning, as a table in
// a fixed-width font, and the exit codes.
void ShowUsage();

#define MAIN_WINDOW_CLASS "varnelWClass"

// Extra bytes of every main window: the first pointer-sized slot holds the
// window's transcript, the rest is spare.
enum { MAIN_WINDOW_EXTRA_BYTES = 20 };

#endif
