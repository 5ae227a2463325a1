// Placeholder until the redial countdown lands.
#include "dialup.h"
INT_PTR RedialCountdown(HWND) { return 0; }
INT_PTR CALLBACK RedialDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
