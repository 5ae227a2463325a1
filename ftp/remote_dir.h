#ifndef VARNEL_FTP_REMOTE_DIR_H
#define VARNEL_FTP_REMOTE_DIR_H
#include <windows.h>

int PrepareRemoteDirectory(HWND window);
// outName holds at least 15 characters.
void AllocateJobNumber(HWND window, char* outName);

#endif
