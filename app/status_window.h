#ifndef VARNEL_STATUS_WINDOW_H
#define VARNEL_STATUS_WINDOW_H
#include <windows.h>

void OpenStatusWindow(HWND window, const char* text);
void CloseStatusWindow(HWND window);
void ResetStatusWindow();
// The position of the running transfer for the status window's progress bar:
// `done` of `total` bytes (total 0: not known, the bar stays empty). Shown
// with the next progress line (command 9998), so a transfer calls it just
// before it sends that command; a reset empties the bar.
void SetStatusProgress(unsigned long done, unsigned long total);
void CenterWindow(HWND window);
INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
