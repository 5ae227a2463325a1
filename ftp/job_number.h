// Pure rules of the shared job counter and the job directory names.
// Portable: no platform headers.
//
// The counter file "latest.num" holds the last job number handed out, as the
// text of "%08lu" with no line end; every client of the server reads and
// writes it under the lock directory "lock.lck". These rules are the contract
// between clients: keep them as they are.
#ifndef VARNEL_JOB_NUMBER_H
#define VARNEL_JOB_NUMBER_H

#include <stddef.h>

// Bytes of the counter file that are read.
enum { COUNTER_READ_BYTES = 127 };
// Longest local path of the working copy of the counter.
enum { COUNTER_PATH_MAX = 127 };
// Room for a job directory name: "%08lu.%03x" of a 32-bit number is at most 14.
enum { JOB_NAME_SIZE = 15 };
// Room for a counter text: "%08lu" of a 32-bit number is at most 10.
enum { COUNTER_TEXT_SIZE = 11 };

#define COUNTER_FILE_NAME "latest.num"
#define LOCK_DIR_NAME     "lock.lck"

// The leading decimal number of the first `length` bytes (at most 127 are
// looked at), as a 32-bit atol reads it: leading white space and one sign
// skipped, reading stops at the first non-digit or NUL, no digits give 0.
// The value is taken modulo 2^32, as the counter is a 32-bit unsigned number.
unsigned long ReadCounterNumber(const char* bytes, size_t length);

// Like ReadCounterNumber, and tells whether the bytes hold a number at all:
// 0 when no digit follows the white space and sign, as in a counter file that
// is empty or caught half-written.
int ParseCounterNumber(const char* bytes, size_t length, unsigned long* number);

// The number after n, in 32-bit unsigned arithmetic, but never lower than n:
// the last number, 4294967295, stays where it is rather than setting the
// shared counter back to 0.
unsigned long NextJobNumber(unsigned long n);

// "%08lu" of number; returns the length.
int FormatCounterText(char* out, size_t size, unsigned long number);

// "%08lu.%03x" of number and the low 12 bits of timeLow (the first field of
// a fresh UUID); returns the length.
int FormatJobDirName(char* out, size_t size, unsigned long number, unsigned long timeLow);

// The local working copy: tempDir (ending with a separator) + "latest.num".
// Returns 0, leaving out empty, when the path would be longer than
// COUNTER_PATH_MAX or does not fit out.
int BuildCounterPath(char* out, size_t size, const char* tempDir);

// The remote name under which a new counter is uploaded before it is renamed
// over "latest.num": "latest.num." + the job directory name, so that clients
// never share one. Returns 0, leaving out empty, when it does not fit.
enum { COUNTER_UPLOAD_NAME_SIZE = sizeof(COUNTER_FILE_NAME ".") - 1 + JOB_NAME_SIZE };
int BuildCounterUploadName(char* out, size_t size, const char* jobName);

#endif
