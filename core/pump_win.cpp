#include "pump.h"

namespace {

HWND s_keyboardDialog;
// A quit request taken by an inner pump, until it is posted again.
int s_quitPending;
int s_quitCode;

bool IsEnterKey(const MSG& msg)
{
    return (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) && msg.wParam == VK_RETURN;
}

// Dialog keyboard handling looks only at keys; the rest goes the common way
// without asking the window server whose child the target is.
bool TakenByDialog(MSG* msg)
{
    if (!s_keyboardDialog || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    if (IsEnterKey(*msg)) return false;
    return IsDialogMessageA(s_keyboardDialog, msg) != 0;
}

void Deliver(MSG* msg)
{
    if (TakenByDialog(msg)) return;
    TranslateMessage(msg);
    DispatchMessageA(msg);
}

} // namespace

void SetKeyboardDialog(HWND dialog) { s_keyboardDialog = dialog; }

void ClearKeyboardDialog(HWND dialog)
{
    if (s_keyboardDialog == dialog) s_keyboardDialog = NULL;
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            s_quitPending = 1;
            s_quitCode = (int)msg.wParam;
            continue;
        }
        Deliver(&msg);
    }
}

int WaitServingWindows(HANDLE object, DWORD ms)
{
    DWORD count = object ? 1 : 0;
    DWORD r = MsgWaitForMultipleObjects(count, object ? &object : NULL, FALSE, ms, QS_ALLINPUT);
    if (object && r == WAIT_OBJECT_0) return 1;
    PumpMessages();
    return object && WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
}

void RepostQuit()
{
    if (!s_quitPending) return;
    s_quitPending = 0;
    PostQuitMessage(s_quitCode);
}

int RunMessageLoop()
{
    MSG msg;
    for (;;) {
        if (s_quitPending) {
            s_quitPending = 0;
            return s_quitCode;
        }
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0) return (int)msg.wParam;
        if (got == -1) return 0;   // a broken queue ends the run as a failed one
        Deliver(&msg);
    }
}
