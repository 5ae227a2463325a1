#ifndef VARNEL_STATUS_WINDOW_H
#define VARNEL_STATUS_WINDOW_H
#include <windows.h>

void OpenStatusWindow(HWND window, const char* text);
void CloseStatusWindow(HWND window);
void ResetStatusWindow();
void CenterWindow(HWND window);
INT_PTR CALLBACK StatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
