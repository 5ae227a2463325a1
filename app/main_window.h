#ifndef VARNEL_MAIN_WINDOW_H
#define VARNEL_MAIN_WINDOW_H
#include <windows.h>

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RunCommandString(HWND window);
int ChooseFile(HWND owner, char* fileBuffer, int fileBufferSize, const char* title,
               DWORD flags, char* filter);

#endif
