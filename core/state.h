// Run state shared by the subsystems: one process-wide record.
#ifndef VARNEL_STATE_H
#define VARNEL_STATE_H

#include <windows.h>
#include <wininet.h>

typedef HANDLE VarnelRasConn;   // HRASCONN

struct SessionState {
    int sessionOpen;
    int remoteDirReady;
    int dialedHere;
    int rdocsMode;
    int configOnly;
    int cancelRequested;
    int dialUpAvailable;
    // -Q: no message box waits for a person; errors go to transcript and log.
    int unattended;
    HINTERNET internetHandle;
    HINTERNET ftpHandle;
    VarnelRasConn rasConnection;
    DWORD dialAttempts;
    HWND mainWindow;
    HWND statusWindow;
    HINSTANCE resourceLibrary;
    char statusText[84];
    char progressText[84];
    DWORD lastProgressTick;
    char selectedFile[512];
    // Files and bytes moved by this run's successful transfers; the bytes of
    // a run can pass 4 GiB.
    DWORD filesMoved;
    unsigned long long bytesMoved;
};

extern SessionState g_state;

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
