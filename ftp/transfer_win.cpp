// Placeholder until transfers land.
#include "transfer.h"
int SendFile(HWND, const char*) { return 0; }
int ReceiveFile(HWND, const char*) { return 0; }
int SendFileList(HWND, const char*) { return 0; }
int PutWithProgress(const char*, const char*) { return 0; }
int GetWithProgress(const char*, const char*) { return 0; }
void PumpMessages() {}
