// The FTP protocol's rules that need no socket: commands formed, the
// replies that open a data connection or describe a file parsed, what each
// reply code means for the command it answers, and the HTTP CONNECT tunnel
// of a proxy. Portable: no platform headers.
#ifndef VARNEL_FTP_PROTO_H
#define VARNEL_FTP_PROTO_H

#include <stddef.h>
#include <stdint.h>

#include "ftp_reply.h"

enum {
    // One command line, its CRLF included.
    FTP_COMMAND_ROOM = 1024
};

// 1 when `name` can be an FTP command's argument: a line end in it would end
// the command early and start another, so CR and LF are refused (never
// stripped). A C string can hold no NUL.
int NameIsSendable(const char* name);

// out := verb, a blank and arg (none when arg is NULL), CRLF; NUL-terminated.
// Returns the line's length without the NUL, or 0 when arg is not sendable
// or the line does not fit `size` (nothing is then formed).
size_t FormatCommand(char* out, size_t size, const char* verb, const char* arg);

// The port of an EPSV reply's text "229 ... (|||port|)" (RFC 2428: any
// printable delimiter, four times the same). 1 and *port (1 to 65535).
int ParseEpsvReply(const char* line, unsigned* port);

// The address and port of a PASV reply's text "227 ... (h1,h2,h3,h4,p1,p2)",
// each number 0 to 255 and the port not 0. A reply without the parentheses
// is read at its first digit after the code, as some servers send it; an
// opening parenthesis without its closing one is refused.
int ParsePasvReply(const char* line, unsigned char host[4], unsigned* port);

// "EPRT |1|a.b.c.d|port|" or "EPRT |2|v6-address|port|" with CRLF; and
// "PORT h1,h2,h3,h4,p1,p2" with CRLF. Length, or 0 when it does not fit.
size_t FormatEprt(char* out, size_t size, int ipv6, const char* address, unsigned port);
size_t FormatPort(char* out, size_t size, const unsigned char host[4], unsigned port);

// Features named in a FEAT reply (211, one feature a line between its first
// and last line, in any case and spacing).
enum FtpFeature {
    FTP_FEAT_EPSV = 1,
    FTP_FEAT_UTF8 = 2,
    FTP_FEAT_SIZE = 4,
    FTP_FEAT_MDTM = 8,
    FTP_FEAT_REST_STREAM = 16,
    FTP_FEAT_AUTH_TLS = 32
};
unsigned ParseFeatures(const FtpReply& reply);

// "213 N": 1 and *size (64-bit) when the reply line is a 213 with a number
// and nothing else but blanks after it.
int ParseSizeReply(const char* line, uint64_t* size);
// The byte count a reply opening a transfer announces, "(N bytes)" as in
// "150 Opening BINARY mode data connection for a.bin (300000 bytes).".
int ParseAnnouncedSize(const char* line, uint64_t* size);

// What a reply means for the command it answers.
enum FtpCommandKind {
    FTP_CMD_PLAIN,      // CWD, MKD, SIZE, TYPE, EPSV, ...: 2xx success
    FTP_CMD_USER,       // 230 logged in, 331/332 a password is wanted
    FTP_CMD_PASS,       // 230 or 202
    FTP_CMD_RNFR,       // 350 wants the RNTO
    FTP_CMD_REST,       // 350 takes the offset
    FTP_CMD_TRANSFER    // STOR, RETR, NLST: 1xx opens, then a final reply
};
enum FtpReplyMeaning {
    FTP_MEANS_PRELIMINARY,  // 1xx: another reply follows
    FTP_MEANS_SUCCESS,
    FTP_MEANS_MORE,         // 3xx where the command asks for a next one
    FTP_MEANS_FAILURE
};
FtpReplyMeaning ReplyMeaning(FtpCommandKind kind, int code);
// The final reply of a transfer: 226 or 250 success, 1xx preliminary,
// everything else (4xx and 5xx refusals among it) failure.
FtpReplyMeaning TransferEndMeaning(int code);

// "CONNECT host:port HTTP/1.1" with its Host header and the blank line; an
// IPv6 address goes in brackets. Length, or 0 when host holds a blank or a
// control character, or the request does not fit.
size_t FormatConnectRequest(char* out, size_t size, const char* host, unsigned port);

enum {
    PROXY_STATUS_ROOM = 128,
    PROXY_ANSWER_MAX_BYTES = 16 * 1024,
    PROXY_ANSWER_MAX_LINES = 100
};

// A proxy's answer to CONNECT: the status line and the headers, up to the
// blank line; nothing after it is taken (the tunnel's bytes follow).
class ProxyAnswerReader {
public:
    ProxyAnswerReader() { Reset(); }
    void Reset();
    // As ReplyReader::Feed. BAD: no HTTP status line, or no blank line within
    // the bounds.
    ReplyStatus Feed(const char* data, size_t size, size_t* used);
    // The status code (100 to 999) and the status line from the code on, as
    // "403 Forbidden", cut to PROXY_STATUS_ROOM - 1.
    int Code() const { return code_; }
    const char* StatusText() const { return status_; }

private:
    ReplyStatus EndLine();

    char line_[2 * PROXY_STATUS_ROOM];
    size_t lineLength_;
    size_t total_;
    int lines_;
    int code_;
    char status_[PROXY_STATUS_ROOM];
    ReplyStatus state_;
};

#endif
