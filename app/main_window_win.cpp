// Placeholder main window procedure: shows the window and quits on close.
#include "main_window.h"
#include "state.h"
#include "../resources/ids.h"

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        g_state.mainWindow = window;
        if (g_commandString[0]) PostQuitMessage(1);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        if (wParam == CMD_EXIT) { PostQuitMessage(0); return 0; }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
void RunCommandString(HWND) {}
int ChooseFile(HWND, char*, int, const char*, DWORD, char*) { return 0; }
