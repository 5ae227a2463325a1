#ifndef VARNEL_STARTUP_H
#define VARNEL_STARTUP_H
#include <windows.h>

int RegisterMainClass(HINSTANCE instance);
int CreateMainWindow(HINSTANCE instance, int showState);
int BindDialUp();
int ReleaseDialUp();
// Reads the command line into g_commandString, rdocsMode, Host, Password, User.
void ParseCommandLine();

#define MAIN_WINDOW_CLASS "varnelWClass"

#endif
