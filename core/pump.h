// The one message pump of the user-interface thread. The main loop and every
// wait inside an operation (an FTP call, the lock's waits, the block loops)
// deliver their messages through it, so that the windows are served the same
// way everywhere:
// - Keys for the modeless dialog set with SetKeyboardDialog (the status
//   window) get dialog keyboard handling first: Tab moves the focus, Escape
//   is Cancel. Enter is left to the control, because the status window's
//   only button, and so its default, is Cancel: a stray Enter must not stop
//   a transfer.
// - Then every message is translated and dispatched (timer procedures run,
//   windows repaint).
// - A quit request (WM_QUIT) met by PumpMessages is kept for the main loop:
//   RepostQuit posts it again once the operation's loop ends, and
//   RunMessageLoop ends with it even if nobody did.
#ifndef VARNEL_PUMP_H
#define VARNEL_PUMP_H
#include <windows.h>

// The dialog whose keys get dialog keyboard handling (NULL: none). Clearing
// takes the dialog that goes, so that a newer one stays set.
void SetKeyboardDialog(HWND dialog);
void ClearKeyboardDialog(HWND dialog);

// Delivers every message waiting in the thread's queue.
void PumpMessages();
// Waits up to `ms` for `object` (NULL: for nothing but messages) with the
// windows served: 1 when the object is signalled.
int WaitServingWindows(HANDLE object, DWORD ms);
// Posts again a quit request that PumpMessages took.
void RepostQuit();
// The main loop: delivers messages until the quit request; its exit code (0
// when the queue broke).
int RunMessageLoop();

#endif
