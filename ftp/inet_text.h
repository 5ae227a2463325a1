// Pure rules of the FTP session texts: which catalogue text a WinINet status
// notification shows, and how the error of a failed FTP call is described.
// Portable: no platform headers.
#ifndef VARNEL_INET_TEXT_H
#define VARNEL_INET_TEXT_H

#include <stddef.h>

// How OnInternetStatus words a notification.
enum StatusTextKind {
    STATUS_TEXT_SILENT,      // nothing at all (receiving/received, handle created)
    STATUS_TEXT_FIXED,       // the catalogue text as it stands
    STATUS_TEXT_FORMATTED,   // the catalogue text formatted with the status information
    STATUS_TEXT_UNKNOWN      // "Unknown Status=%d" with the status number
};

struct StatusTextRule {
    StatusTextKind kind;
    unsigned id;             // catalogue identifier for FIXED and FORMATTED, else 0
};

StatusTextRule StatusTextFor(unsigned long status);

// The format of a notification outside the table.
#define UNKNOWN_STATUS_FORMAT "Unknown Status=%d"

// Cuts trailing control characters (codes 1 to 31, line ends among them), as
// far back as the first character. Returns the remaining length.
size_t TrimTrailingControl(char* text);

// Catalogue identifier describing a WinINet error code: 10144 + k for
// 12000 + k, k = 1..34; 0 for every other code.
unsigned InternetErrorTextId(unsigned long code);

// Loads catalogue text `id` into buf (cut to size - 1); returns its length,
// 0 when there is no such text.
typedef int (*CatalogueLoader)(unsigned id, char* buf, int size);

// Whether the server's last reply can belong to a call that failed with
// `code`. A call that could not resolve the server's name or reach it got no
// reply; whatever reply the FTP layer still keeps is from an earlier call,
// perhaps of an earlier connection, and would describe the wrong failure.
int ReplyCanDescribe(unsigned long code);

// Turns `text` (size bytes, holding the server's last reply) into the
// description of `code`: the reply without its trailing control characters
// (when ReplyCanDescribe), else the catalogue text of the code. Returns 1
// when text now holds a description, 0 when it is empty and the caller words
// the bare number.
int ChooseErrorText(char* text, size_t size, unsigned long code, CatalogueLoader load);

#endif
