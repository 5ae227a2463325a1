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

// The code of a server reply: that of its final line (a multi-line reply
// ends with "NNN " or a bare "NNN"), read from `length` characters of reply
// however long they are. 0 when the final line starts with no three digits.
int FinalReplyCode(const char* reply, size_t length);

// The size a server names in the reply that opens a data transfer, as in
// "150 Opening BINARY mode data connection for a.bin (300000 bytes).": 1 and
// *size when the reply holds "(N bytes)" with N within 32 bits, else 0.
int AnnouncedSize(const char* reply, size_t length, uint32_t* size);

// The size in a reply to SIZE, "213 300000": 1 and *size when the final line
// is a 213 reply with a number within 32 bits, else 0.
int SizeReply(const char* reply, size_t length, uint32_t* size);

// What the end of a transfer whose data all went through means.
enum TransferVerdict {
    TRANSFER_COMPLETE,        // a 2xx final reply, and the size as announced
    TRANSFER_REFUSED,         // 4xx or 5xx: the server's reply says why
    TRANSFER_NO_FINAL_REPLY,  // none, a 1xx or 3xx, or no reply code at all
    TRANSFER_SIZE_MISMATCH    // 2xx, but not as many bytes as the server announced
};

// `finalCode` from FinalReplyCode after the remote file was closed; `sized`
// 1 when the server announced `announced` bytes; `moved` the bytes that went
// over the data connection.
TransferVerdict JudgeTransfer(int finalCode, int sized, uint32_t announced, uint32_t moved);

#endif
