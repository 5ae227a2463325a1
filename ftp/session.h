#ifndef VARNEL_FTP_SESSION_H
#define VARNEL_FTP_SESSION_H
#include <windows.h>
#include <wininet.h>

int Connect(HWND window);
int Disconnect(HWND window);
int OpenSession(HWND window);
int CloseSession(HWND window);
void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                               LPVOID statusInformation, DWORD statusInformationLength);
const char* DescribeInternetError(DWORD code);

#endif
