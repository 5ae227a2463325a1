// The run's own record, shared by the subsystems: its options, its Cancel
// flag, its counters and the handles every subsystem draws on. The FTP
// session (ftp/session.h), the dial-up line (dialup/dialup.h) and the status
// window (app/status_window.h) keep records of their own.
#ifndef VARNEL_STATE_H
#define VARNEL_STATE_H

#include <windows.h>

struct RunState {
    // -D: the rdocs layout of the server's directories.
    int rdocsMode;
    // -C: a configuration run, which ends when its settings dialog closes.
    int configOnly;
    // Set by Cancel (the status window, the dial dialog), read by every
    // operation, which then ends; cleared when the status window opens. 2
    // after a second Cancel, which gives up waiting for the server.
    int cancelRequested;
    // -Q: no message box waits for a person; errors go to transcript and log.
    int unattended;
    HWND mainWindow;
    HINSTANCE resourceLibrary;
    // Files and bytes moved by this run's successful transfers; the bytes of
    // a run can pass 4 GiB.
    DWORD filesMoved;
    unsigned long long bytesMoved;
};

extern RunState g_run;

// Command line as the program entry received it; echoed by every batch run.
extern const char* g_commandLine;
// The longest command line Windows passes to a process (32,767 characters
// with its terminator): the words left after the start-up switches always fit.
enum { COMMAND_STRING_SIZE = 32768 };
// Words left after the start-up switches.
extern char g_commandString[COMMAND_STRING_SIZE];
// Icon 10116 of the resource library.
extern HICON g_appIcon;

#endif
