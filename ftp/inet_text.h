// Pure rules of the FTP session texts: which catalogue text a WinINet status
// notification shows, how the error of a failed FTP call is described, and
// the advice that follows it (from the last command sent, kept here).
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

// How the error code of a failed call is worded.
enum ErrorKind {
    ERROR_KIND_REPLY,      // the server's reply may describe it (WinINet codes)
    ERROR_KIND_TIMEOUT,    // the server did not answer in time
    ERROR_KIND_LOST,       // the connection broke off, was reset or shut down
    ERROR_KIND_NO_REPLY,   // the server was never reached: no reply can belong to it
    ERROR_KIND_SYSTEM      // a Win32 or Winsock code: the system's text
};

ErrorKind ClassifyError(unsigned long code);

// Whether the server's last reply can belong to a call that failed with
// `code`. A call that could not reach the server got no reply; one that timed
// out or lost its connection got none either: whatever reply the FTP layer
// still keeps is from an earlier call and would describe the wrong failure.
int ReplyCanDescribe(unsigned long code);

// Catalogue identifier of the text for `code` when no reply describes it:
// the WinINet error texts, the lost-connection text for lost connections
// outside them; 0 for every other code.
unsigned ErrorTextId(unsigned long code);

enum ErrorTextSource { ERROR_TEXT_NONE, ERROR_TEXT_REPLY, ERROR_TEXT_CATALOGUE };

// Turns `text` (size bytes, holding the server's last reply) into the
// description of `code`: the reply without its trailing control characters
// (when ReplyCanDescribe), else the catalogue text of the code followed by
// the number in parentheses, "The operation timed out. (12002)". With
// ERROR_TEXT_NONE text is empty and the caller words the number itself.
ErrorTextSource ChooseErrorText(char* text, size_t size, unsigned long code, CatalogueLoader load);

// out := "subject: text (code)"; the subject and its colon are left out when
// subject is empty, " (code)" when withCode is 0. Cut to size - 1.
void ComposeErrorText(char* out, size_t size, const char* subject, const char* text,
                      unsigned long code, int withCode);

// The words for a reply that could not be read: `sentence`, then what came,
// quoted and cut to `shown` characters, its control characters shown as '?'
// so that none of its bytes reaches a box or the log as they were.
// Cut to size - 1.
enum { UNREADABLE_SHOWN = 120 };
void DescribeUnreadable(char* out, size_t size, const char* sentence, const char* raw, size_t shown);

// What the advice after a failure is chosen from: what to check, and where.
struct AdviceFacts {
    unsigned long code;   // the error code of the failed call
    int replyCode;        // the server's last reply code, 0 when none
    const char* verb;     // the last command sent ("MKD", "STOR"), "" when none
    int passive;          // passive mode is on
    int viaProxy;         // the connection goes through a proxy
};

// Catalogue identifier of the sentence that says what to check after a
// connection that failed: the server name as typed, the login, the server or
// a firewall on the way, the proxy. 0 when there is none to give.
unsigned ConnectAdviceTextId(const AdviceFacts& facts);
// The same after a command the server refused for want of rights (creating
// a folder, storing a file); 0 for every other failure.
unsigned RefusalAdviceTextId(const AdviceFacts& facts);

// Adds advice `id` (none when 0) to text (size bytes, holding the failure's
// description): a blank, then the catalogue text formatted with `host`. The
// description is kept as it is; advice that would not fit whole is left out.
void AppendAdvice(char* text, size_t size, unsigned id, const char* host, CatalogueLoader load);

// The verb of the last command sent, kept for the advice: `line` as the FTP
// layer shows it ("MKD jobs"). LastCommandVerb is "" before the first.
void NoteCommandSent(const char* line);
const char* LastCommandVerb();

#endif
