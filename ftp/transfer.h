#ifndef VARNEL_FTP_TRANSFER_H
#define VARNEL_FTP_TRANSFER_H
#include <windows.h>

int SendFile(HWND window, const char* path);
int ReceiveFile(HWND window, const char* path);
int SendFileList(HWND window, const char* listPath);
int PutWithProgress(const char* localPath, const char* remoteName);
int GetWithProgress(const char* localPath, const char* remoteName);
void PumpMessages();

#endif
