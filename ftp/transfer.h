// Sending and receiving files over the open FTP session (g_ftp.engine),
// one at a time on the user-interface thread, and list files of paths.
#ifndef VARNEL_FTP_TRANSFER_H
#define VARNEL_FTP_TRANSFER_H
#include <windows.h>

#include <string>
#include <vector>

// Sends the local file `path` into the remote directory of the connection
// (prepared first), under its own name (queue or rdocs mode) or a time name
// that no earlier send of this run used and the server does not hold (the
// next of 140509-2.txt, 140509-3.txt, ... when it does), with the lock
// directory when FtpLock is set: the time name is chosen under it. A lock
// the run could not remove is gone on under. Reports the outcome (an
// information line with the bytes and time, or an error); 1 only when the
// server confirmed the whole file.
int SendFile(HWND window, const char* path);
// Receives the remote file named as `path`'s file name into `path`; the
// earlier local file is replaced only by a complete file. 1 on success.
int ReceiveFile(HWND window, const char* path);
// SendFile for each non-blank line of the list file, read whole first (in
// the code page, or in UTF-8, which is turned into the code page: a name it
// cannot hold fails the list before anything is sent); stops at the first
// failure. A lock left by one of its sends is tried once more at its end.
// 1 when every listed file was sent.
int SendFileList(HWND window, const char* listPath);
// Checks made before a batch run moves anything: the local file of a send
// can be opened for reading and is no folder; a list file is read as
// SendFileList reads it and every file it names is checked so (its paths go
// to *paths). 0 after the first fault was reported, naming the file (and the
// list's line).
int CheckSendFile(HWND window, const char* path);
int CheckListFile(HWND window, const char* listPath, std::vector<std::string>* paths);
// The local files a batch run is to send into its job, in order (empty:
// none), and, once the run is over, the lines that say its job directory was
// left without some of them: which it holds whole, which not, and that the
// job number is spent. Nothing when the job is whole or no job directory was
// made. Forgets the plan.
void PlanJob(const std::vector<std::string>& paths);
void ReportUnfinishedJob(HWND window);
// The block loops: 1 when every byte went over and the server's final reply
// confirmed it (and, receiving, every byte the server announced arrived).
// They note the failure's description for the caller; no message of their own.
int PutWithProgress(const char* localPath, const char* remoteName);
int GetWithProgress(const char* localPath, const char* remoteName);

#endif
