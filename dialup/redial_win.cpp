// The redial countdown: a minute's wait between dial attempts, which the user
// can cut short (OK) or turn into giving up (Cancel, here or in the status
// window).
#include "dialup.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/window.h"
#include "../transcript/report.h"
#include "../resources/ids.h"

namespace {

const UINT_PTR kRedialTimerId = 1;
const UINT kTickMs = 1000;
const int kRedialSeconds = 60;

// Loaded at the first opening and kept for every later redial; tried again
// while still empty.
char countdownText[CATALOGUE_TEXT_MAX];
char attemptsText[CATALOGUE_TEXT_MAX];
int secondsLeft;
UINT_PTR redialTimer;

// Shows `format` with `number` put in, in control `id`.
void ShowNumber(HWND dialog, int id, const char* format, int number)
{
    char text[CATALOGUE_TEXT_MAX];
    FormatText(text, sizeof text, format, number);
    SetDlgItemTextA(dialog, id, text);
}

void ShowCountdown(HWND dialog)
{
    ShowNumber(dialog, IDC_REDIAL_COUNTDOWN, countdownText, secondsLeft);
}

void Finish(HWND dialog, INT_PTR result)
{
    KillTimer(dialog, kRedialTimerId);
    redialTimer = 0;
    EndDialog(dialog, result);
}

INT_PTR OnRedialInit(HWND dialog)
{
    CenterWindow(dialog);
    if (!countdownText[0])
        LoadCatalogueText(IDS_REDIAL_COUNTDOWN, countdownText, sizeof countdownText);
    if (!attemptsText[0])
        LoadCatalogueText(IDS_REDIAL_ATTEMPTS, attemptsText, sizeof attemptsText);
    secondsLeft = kRedialSeconds;
    redialTimer = SetTimer(dialog, kRedialTimerId, kTickMs, NULL);
    if (!redialTimer) {
        // Without a timer the countdown never ends by itself: an unattended
        // run, with nobody to press a button, gives up instead of waiting.
        if (g_run.unattended) {
            ReportError(dialog, "Out of Timers", 0);
            Finish(dialog, 0);
            return TRUE;
        }
        MessageBoxA(dialog, "Out of Timers", "Windows Error", MB_OK | MB_ICONERROR);
        return TRUE;
    }
    ShowCountdown(dialog);
    ShowNumber(dialog, IDC_REDIAL_ATTEMPTS, attemptsText, (int)g_dialUp.attempts);
    return TRUE;
}

INT_PTR OnRedialCommand(HWND dialog, int command)
{
    switch (command) {
    case IDOK:
        Finish(dialog, 1);
        return TRUE;
    case IDCANCEL:
        Finish(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR OnRedialTick(HWND dialog)
{
    secondsLeft--;
    ShowCountdown(dialog);
    // A Cancel in the status window gives up, as the countdown's own does.
    if (g_run.cancelRequested)
        Finish(dialog, 0);
    else if (secondsLeft <= 0)
        Finish(dialog, 1);
    return TRUE;
}

}

INT_PTR CALLBACK RedialDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnRedialInit(dialog);
    case WM_COMMAND:
        return OnRedialCommand(dialog, LOWORD(wParam));
    case WM_TIMER:
        return OnRedialTick(dialog);
    }
    return FALSE;
}

INT_PTR RedialCountdown(HWND owner)
{
    return DialogBoxParamA(g_run.resourceLibrary, RES_DLG_REDIAL, owner, RedialDialogProc, 0);
}
