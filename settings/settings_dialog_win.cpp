// Placeholder until the settings dialog lands.
#include "settings_dialog.h"
INT_PTR CALLBACK SettingsDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
int EnableDialUpControls(HWND) { return 0; }
int EnableProxyControls(HWND) { return 0; }
