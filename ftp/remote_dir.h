// The remote directory of a connection, the shared job counter and the lock
// directory. What other clients of the server rely on: the counter file
// "latest.num" (the last job number as "%08lu", no line end), the lock
// directory "lock.lck" (whoever created it may update the counter, or send
// into the directory that holds it) and job directory names "%08lu.%03x".
// The protocol itself is the machine of lock_protocol.h; this is its driver.
#ifndef VARNEL_FTP_REMOTE_DIR_H
#define VARNEL_FTP_REMOTE_DIR_H
#include <windows.h>

#include <stddef.h>

#include "lock_protocol.h"

// Moves into the directory this connection's transfers belong in: BaseDir,
// then rdocs\User, or (Queue 1) a new job directory. Once per connection:
// 1 when ready, now or before; 0 after a failure, already reported (a box,
// unless the run is unattended). Queue 1 makes the job directory's name an
// information line.
int PrepareRemoteDirectory(HWND window);

// The name of the job directory this connection's transfers go into; empty
// when there is none (not prepared yet, rdocs mode, Queue 0).
const char* CurrentJobDirectory();

// Takes the next job number from the server's counter, under the lock, and
// writes the job directory name into outName (at least 15 characters). An
// empty name means no number could be taken (the connection was lost, the
// user cancelled, the lock was refused or stayed taken, the server's
// counter came incomplete, or the local working copy of the counter is
// unusable).
void AllocateJobNumber(HWND window, char* outName);

// Takes "lock.lck" in the current remote directory: LOCK_ATTEMPTS creations,
// each failure followed by a wait of about waitMs (SpreadWaitMs: half of it
// to one and a half) during which the windows are served and Cancel is seen. A creation refused while no lock directory is
// there is LOCK_REFUSED at once (LockRefusalText says it in words). For
// LOCK_LOST and LOCK_REFUSED, *error (when given) receives the error code of
// the failed call. LOCK_NOT_TAKEN is said in the transcript.
LockOutcome TakeLockDirectory(HWND window, DWORD waitMs, DWORD* error);

// The sentence of the last LOCK_REFUSED, with the server's words.
const char* LockRefusalText();

// Removes "lock.lck" from the current remote directory: only for a lock this
// client took. A lock whose removal fails stays this run's own (RunHoldsLock)
// until ReleaseHeldLock; one left by a session that ended is named as left
// at once.
void ReleaseLockDirectory(HWND window);
// 1 while this session holds a send's lock it could not remove: later sends
// go on under it at once instead of waiting for their own lock.
int RunHoldsLock();
// Tries once more to remove a lock this run holds (at the end of a list, and
// before the session closes); one that stays is said in one information
// line, once, and stays the run's own while the session lives. Nothing when
// the run holds none.
void ReleaseHeldLock(HWND window);
// ReleaseHeldLock before the session closes: nothing of the session's lock
// is kept after it.
void FinishSessionLock(HWND window);

// Across a cut of the run's connection: the new session goes back to the
// job directory already made (its number is never taken twice in a run),
// and a send's lock the run held is its own in the new session, gone on
// under and removed at the end. ForgetJobAcrossCuts starts a run's session
// afresh; HoldLockAcrossCut keeps the lock of a send cut off;
// AdoptLockAcrossCut gives it to the new session.
void ForgetJobAcrossCuts();
void HoldLockAcrossCut();
void AdoptLockAcrossCut();
// The job of the session numbered `cutSession` (g_ftp.number) is the new session's.
void AdoptJobAcrossCut(DWORD cutSession);
// 1 while a lock of the run waits for the next connection to be removed.
int LockHeldAcrossCut();

#endif
