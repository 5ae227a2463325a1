// Placeholder until the remote job directory lands.
#include "remote_dir.h"
int PrepareRemoteDirectory(HWND) { return 0; }
void AllocateJobNumber(HWND, char* outName) { outName[0] = '\0'; }
