// The main window: its procedure, the batch run of the command line and the
// open-file dialog behind the send commands.
#ifndef VARNEL_MAIN_WINDOW_H
#define VARNEL_MAIN_WINDOW_H
#include <windows.h>

// The file a send or receive command works on: the one chosen in the
// open-file dialog, or the word of the batch run.
extern char g_selectedFile[512];

// The procedure of the window class "varnelWClass": transcript in the client
// area, the menu commands, and MSG_RUN_COMMANDS, which runs RunCommandString.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Works through g_commandString once: echo, the check of every word (a bad
// one moves nothing), the words, disconnect, and the summary line once the
// exit code is decided. Posts quit 1 after a good run (unless -C asked for the settings
// dialog), quit 0 after a failed unattended one, and otherwise shows the
// window and offers Run again. Does nothing when called inside a run.
void RunCommandString(HWND window);
// The end of the program with `exitCode`: the summary line of the last batch
// run, unless it was written when that run ended the program itself.
void ReportRunEnd(int exitCode);
// The open-file dialog: fileBuffer receives the chosen path (fileBufferSize
// includes the terminator); every "|" of filter becomes a NUL; it opens on
// pattern pair `filterIndex` (1-based) and in the folder of the name that
// fileBuffer holds. Nonzero when a file was chosen.
int ChooseFile(HWND owner, char* fileBuffer, int fileBufferSize, const char* title,
               DWORD flags, char* filter, int filterIndex = 1);
// The main window's title: the program's, with the server and user while a
// session is open. Called wherever the menu state follows the session.
void ShowSessionInTitle(HWND window);

#endif
