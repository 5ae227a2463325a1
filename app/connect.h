// Connect and Disconnect as the menu and the batch run use them: the FTP
// session of ftp/ between the menu states that go with each step.
#ifndef VARNEL_CONNECT_H
#define VARNEL_CONNECT_H
#include <windows.h>

// Status line "Connecting...", menus busy, then OpenSession (refused with its
// own message while no server is set up); a good one says so with the server
// and user, and the menus follow the outcome. Returns g_ftp.sessionOpen.
int Connect(HWND window);
// CloseSession between the busy and the disconnected menu state; returns 1.
int Disconnect(HWND window);

#endif
