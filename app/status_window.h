// The status window that frames every operation and the About box.
//
// Contract:
// - One modeless status window at a time, owned by the main window; its
//   handle is g_status.window while it is open (NULL otherwise, also
//   after it was destroyed along with its owner).
// - OpenStatusWindow sets the menu state of an operation starting; with the
//   window open already it only shows `text` in the status line, else it
//   opens it with `text` (cut to statusText's size) and clears the Cancel
//   flag. CloseStatusWindow sets the menu state of the operation's end and
//   closes the window, which sets the Cancel flag.
// - Cancel, Escape on the window or any of its controls (the pump of
//   core/pump.h gives it dialog keyboard handling), and closing it set
//   g_run.cancelRequested; the operation running sees the flag and ends.
// - ResetStatusWindow empties the status, progress and third lines and the
//   bar, and puts the title back. Commands 9998 (progress) and the status
//   text message show g_status.progressText and g_status.statusText; a text
//   already shown is not set again. Nothing happens without a window.
// - A transfer's progress line gets its rate and, once the rate is steady,
//   the time left, separated by a middle dot where the code page has one and
//   by a comma otherwise.
// - It is the display of core/status.h (the subsystems' way to it):
//   RegisterStatusWindow makes it so, and every opening does it again.
// - Everything runs on the user-interface thread.
#ifndef VARNEL_STATUS_WINDOW_H
#define VARNEL_STATUS_WINDOW_H
#include <windows.h>

#include "../core/status.h"

// The status window's own record, kept by this window only (the tests' stand-in
// plays its part there too); the main window and the menu states read `window`.
struct StatusWindowState {
    HWND window;
    // What the status and progress lines show next.
    char statusText[STATUS_LINE_SIZE];
    char progressText[STATUS_LINE_SIZE];
};

extern StatusWindowState g_status;

void RegisterStatusWindow();
void OpenStatusWindow(HWND window, const char* text);
void CloseStatusWindow(HWND window);
void ResetStatusWindow();
// The position of the running transfer for the status window's progress bar:
// `done` of `total` bytes (total 0: not known, the bar stays empty). Shown
// with the next progress line (command 9998), so a transfer calls it just
// before it sends that command; a reset empties the bar.
void SetStatusProgress(uint64_t done, uint64_t total);
// A note in the status window's third line (what a refused request would
// need); the next reset empties it. Nothing happens without a window.
void ShowStatusNote(const char* text);
// `c` as the ANSI code page writes it, into out (size bytes): 1 when the code
// page holds it, else 0 and out empty.
int AnsiCharacter(WCHAR c, char* out, int size);
INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
