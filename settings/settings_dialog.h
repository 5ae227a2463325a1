/*
 * Edits the settings record in a modal dialog, greying fields whose option is off.
 */
#ifndef VARNEL_SETTINGS_DIALOG_H
#define VARNEL_SETTINGS_DIALOG_H
#include <windows.h>

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/* Also disables them when g_dialUp.available is zero, whatever Ras says. */
int EnableDialUpControls(HWND dialog);
int EnableProxyControls(HWND dialog);

#endif
