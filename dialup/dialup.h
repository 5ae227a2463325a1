#ifndef VARNEL_DIALUP_H
#define VARNEL_DIALUP_H
#include <windows.h>

void ListPhonebookEntries(HWND dialog, int controlId);
// outName: null, or 257 bytes receiving the first active entry's name.
unsigned FindActiveConnection(char* outName);
DWORD HangUpDialed();
int DialConnection(const char* entry, const char* user, const char* password, const char* domain);
INT_PTR CALLBACK DialDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the "REDIAL" countdown modally over `owner`: 1 dial again, 0 give up, -1 no dialog.
INT_PTR RedialCountdown(HWND owner);
INT_PTR CALLBACK RedialDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
