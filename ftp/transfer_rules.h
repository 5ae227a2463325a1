// Pure rules of the file transfers: remote names, list lines, progress.
// Portable: no platform headers.
#ifndef VARNEL_TRANSFER_RULES_H
#define VARNEL_TRANSFER_RULES_H

#include <stddef.h>
#include <stdint.h>

// A local path split as the platform run-time's _splitpath does: drive ("C:"),
// directory with its trailing separator, file name, extension with its dot.
// Both '\\' and '/' separate directories. Each part holds up to 511 characters.
struct PathParts {
    char drive[3];
    char dir[512];
    char name[512];
    char ext[512];
};

// Returns 0 when a part did not fit (it is then cut), else 1.
int SplitLocalPath(const char* path, PathParts* parts);

// The name a file gets on the server. byName (queue or rdocs mode): file name
// and extension of path; otherwise "%02d%02d%02d%s" of hour, minute, second and
// the extension. Returns 0, leaving out empty, when no usable name results: an
// empty name, one that does not fit outSize, or one holding control characters
// (they would end the FTP command line early).
int BuildRemoteName(const char* path, int byName, int hour, int minute, int second,
                    char* out, size_t outSize);

// Cuts trailing characters whose code is 32 or less (blanks, tabs, line ends).
void TrimListLine(char* line);

// done * 100 / total, exact, for every 32-bit size; 0 for an empty total.
uint32_t ProgressPercent(uint32_t done, uint32_t total);

// The progress-refresh rule: 1 when more than 500 ms have passed since
// *lastTick (then *lastTick := now). A tick count below *lastTick has wrapped
// and counts as *lastTick + 10000.
int ProgressRefreshDue(uint32_t now, uint32_t* lastTick);

#endif
