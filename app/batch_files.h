// The local files of a batch run, checked before its first connection.
#ifndef VARNEL_BATCH_FILES_H
#define VARNEL_BATCH_FILES_H
#include <windows.h>

// Opens for reading every file the -S words and the list files of
// `commandString` name, before anything is dialled, connected or sent: 1
// when all of them can be sent; else 0 after the first fault was reported
// (in the status window's frame). The files to send become the run's job
// plan (PlanJob).
int CheckBatchFiles(HWND window, const char* commandString);

#endif
