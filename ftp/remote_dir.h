// The remote directory of a connection, the shared job counter and the lock
// directory. What other clients of the server rely on: the counter file
// "latest.num" (the last job number as "%08lu", no line end), the lock
// directory "lock.lck" (whoever created it may update the counter, or send
// into the directory that holds it) and job directory names "%08lu.%03x".
#ifndef VARNEL_FTP_REMOTE_DIR_H
#define VARNEL_FTP_REMOTE_DIR_H
#include <windows.h>

// Moves into the directory this connection's transfers belong in: BaseDir,
// then rdocs\User, or (Queue 1) a new job directory. Once per connection:
// 1 when ready, now or before; 0 after a failure, already reported (a box,
// unless the run is unattended). Queue 1 makes the job directory's name an
// information line.
int PrepareRemoteDirectory(HWND window);

// Takes the next job number from the server's counter, under the lock, and
// writes the job directory name into outName (at least 15 characters). An
// empty name means no number could be taken (the connection was lost, the
// user cancelled, or the local working copy of the counter is unusable).
void AllocateJobNumber(HWND window, char* outName);

// The lock directory's attempts, its waits and LockOutcome are those of the
// portable lock protocol.
#include "lock_protocol.h"

// Takes "lock.lck" in the current remote directory: LOCK_ATTEMPTS creations,
// each failure followed by a wait of waitMs during which the windows are
// served and Cancel is seen. For LOCK_LOST, *error (when given) receives the
// error code of the failed call.
LockOutcome TakeLockDirectory(HWND window, DWORD waitMs, DWORD* error);

// Removes "lock.lck" from the current remote directory, whether or not this
// client took it, so that a lock left by a client that stopped half-way is
// cleared. A removal that fails is an information line.
void ReleaseLockDirectory(HWND window);

#endif
