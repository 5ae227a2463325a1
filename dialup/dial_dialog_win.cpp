// Placeholder until the dial dialog lands.
#include "dialup.h"
int DialConnection(const char*, const char*, const char*, const char*) { return 0; }
INT_PTR CALLBACK DialDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
