// Reading FTP replies off the control connection. Portable: no platform
// headers, no sockets. Bytes go in as they arrive, split anywhere; a reply
// comes out once its last line has ended (RFC 959: "123-" opens a reply of
// several lines, "123 " at the start of a line closes it, the lines between
// may hold anything). Everything is bounded: a long line keeps its first
// FTP_LINE_KEEP bytes, and a reply that goes on past FTP_REPLY_MAX_LINES
// lines or FTP_REPLY_MAX_BYTES bytes is a protocol error, as is a line that
// does not begin with a reply code.
#ifndef VARNEL_FTP_REPLY_H
#define VARNEL_FTP_REPLY_H

#include <stddef.h>

enum {
    FTP_LINE_KEEP = 512,
    FTP_REPLY_TEXT = 4096,
    FTP_REPLY_MAX_LINES = 1000,
    FTP_REPLY_MAX_BYTES = 256 * 1024
};

struct FtpReply {
    int code;                   // 100 to 599 once complete
    int lines;
    // The lines kept, joined by "\r\n", without the last line end;
    // NUL-terminated. A NUL byte from the server shows as '?'.
    char text[FTP_REPLY_TEXT];
    size_t length;
    size_t lastLine;            // where the final line begins in text
    size_t cut;                 // bytes not kept (line ends not counted)
};

// An empty reply: no code, no text.
void ClearReply(FtpReply* reply);

enum ReplyStatus { REPLY_INCOMPLETE, REPLY_COMPLETE, REPLY_BAD };
enum ReplyFault { REPLY_FAULT_NONE, REPLY_FAULT_NO_CODE, REPLY_FAULT_ENDLESS };

class ReplyReader {
public:
    ReplyReader() { Reset(); }
    void Reset();
    // Takes bytes up to the end of the reply at most, so that the bytes of a
    // next reply stay with the caller; *used says how many were taken. After
    // COMPLETE or BAD the next call starts a new reply.
    ReplyStatus Feed(const char* data, size_t size, size_t* used);
    const FtpReply& Reply() const { return reply_; }
    ReplyFault Fault() const { return fault_; }

private:
    ReplyStatus EndLine();
    void Keep(const char* bytes, size_t n);

    FtpReply reply_;
    ReplyStatus status_;
    ReplyFault fault_;
    char line_[FTP_LINE_KEEP];
    size_t lineLength_;
    size_t lineCut_;
    char last_;
    size_t total_;
    int multi_;
};

#endif
