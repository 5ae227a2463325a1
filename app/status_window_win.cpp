// Placeholder until the status window lands.
#include "status_window.h"
void OpenStatusWindow(HWND, const char*) {}
void CloseStatusWindow(HWND) {}
void ResetStatusWindow() {}
void CenterWindow(HWND) {}
INT_PTR CALLBACK StatusDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
INT_PTR CALLBACK AboutDialogProc(HWND d, UINT m, WPARAM w, LPARAM)
{
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) { EndDialog(d, 1); return TRUE; }
    return FALSE;
}
