// Placeholder until the FTP session lands.
#include "session.h"
int Connect(HWND) { return 0; }
int Disconnect(HWND) { return 1; }
int OpenSession(HWND) { return 0; }
int CloseSession(HWND) { return 1; }
void CALLBACK OnInternetStatus(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {}
const char* DescribeInternetError(DWORD) { return ""; }
