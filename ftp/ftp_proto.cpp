/*
 * Turns FTP control-connection text into values and values into command lines, without doing any
 * network work itself. The formatters write into the caller's buffer and return the length, or 0
 * with an empty string when the input is unfit or the line would not fit whole. The parsers return
 * 0 on text they do not accept and then leave the caller's outputs untouched. Alongside them,
 * ProxyAnswerReader keeps state between calls, so that a proxy's answer to the CONNECT request can
 * arrive in pieces of any size.
 */
#include "ftp_proto.h"

#include <stdio.h>
#include <string.h>

namespace {

// Plain range tests do not depend on the locale and accept negative char values, for which the
// <ctype.h> functions are undefined.
int IsDigit(char c) { return c >= '0' && c <= '9'; }
int IsBlank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// A decimal number of at most maxDigits digits at *p, within max; moves *p.
int ReadNumber(const char** p, int maxDigits, unsigned long max, unsigned long* out)
{
    const char* s = *p;
    unsigned long v = 0;
    int n = 0;
    while (IsDigit(*s) && n < maxDigits) {
        v = v * 10 + (unsigned long)(*s - '0');
        ++s;
        ++n;
    }
    // A digit still standing here means the number is longer than maxDigits; it is refused rather
    // than split. With 5 digits and max 65535, both "65536" and "123456" fail, and *p stays where
    // it was.
    if (n == 0 || IsDigit(*s) || v > max) return 0;
    *p = s;
    *out = v;
    return 1;
}

// A 64-bit decimal number at *p, refusing what would overflow; moves *p.
int ReadNumber64(const char** p, uint64_t* out)
{
    const char* s = *p;
    uint64_t v = 0;
    if (!IsDigit(*s)) return 0;
    while (IsDigit(*s)) {
        const unsigned d = (unsigned)(*s - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently.
        // 18446744073709551615 passes: v is 1844674407370955161, equal to the limit for d = 5. A
        // last digit of 6 lowers the limit by one and is refused.
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
        ++s;
    }
    *p = s;
    *out = v;
    return 1;
}

// Six numbers a,b,c,d,e,f from p; 1 and the end in *end.
int ReadSix(const char* p, unsigned long v[6], const char** end)
{
    for (int i = 0; i < 6; ++i) {
        while (IsBlank(*p)) ++p;
        if (!ReadNumber(&p, 3, 255, &v[i])) return 0;
        while (IsBlank(*p)) ++p;
        if (i < 5) {
            if (*p != ',') return 0;
            ++p;
        }
    }
    *end = p;
    return 1;
}

// Whether the words of [p, end) split at blanks, ';' and ',' hold `word`,
// in any case.
int HasWord(const char* p, const char* end, const char* word)
{
    // `word` must be given in capitals, because only the text's side is raised. Whole words are
    // compared, so "STREAMS" does not match "STREAM".
    const size_t n = strlen(word);
    while (p < end) {
        while (p < end && (IsBlank(*p) || *p == ';' || *p == ',')) ++p;
        const char* start = p;
        while (p < end && !IsBlank(*p) && *p != ';' && *p != ',') ++p;
        if ((size_t)(p - start) != n) continue;
        size_t i = 0;
        while (i < n && Upper(start[i]) == word[i]) ++i;
        if (i == n) return 1;
    }
    return 0;
}

} // namespace

// A CR or LF inside a name would end the command early, and the server would read the rest as
// another command. An empty name passes; null does not.
int NameIsSendable(const char* name)
{
    if (!name) return 0;
    for (const char* p = name; *p; ++p) {
        if (*p == '\r' || *p == '\n') return 0;
    }
    return 1;
}

size_t FormatCommand(char* out, size_t size, const char* verb, const char* arg)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    // `out` is already emptied at this point, so neither verb nor arg may point into it.
    if (!verb || !NameIsSendable(verb) || (arg && !NameIsSendable(arg))) return 0;
    const int n = arg ? snprintf(out, size, "%s %s\r\n", verb, arg) : snprintf(out, size, "%s\r\n", verb);
    // snprintf returns the length it wanted, so n >= size means the line was cut. A cut command
    // would lack its CR LF or name another file, so none of it is kept.
    if (n <= 0 || (size_t)n >= size) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n;
}

int ParseEpsvReply(const char* line, unsigned* port)
{
    if (!line || !port) return 0;
    const char* p = strchr(line, '(');
    if (!p) return 0;
    const char d = p[1];
    // The delimiter may be any printable character but a digit, which could not be told from the
    // port. The tests run left to right and stop at the string's end, so a short line is not read
    // past its terminator. For "(|||5001|)", d is '|' and p then moves to the 5.
    if (d < 33 || d > 126 || IsDigit(d) || p[2] != d || p[3] != d) return 0;
    p += 4;
    unsigned long v = 0;
    if (!ReadNumber(&p, 5, 65535, &v) || v == 0) return 0;
    if (p[0] != d || p[1] != ')') return 0;
    *port = (unsigned)v;
    return 1;
}

int ParsePasvReply(const char* line, unsigned char host[4], unsigned* port)
{
    if (!line || !host || !port) return 0;
    // Past the code, so that its digits are not taken for the address.
    const char* p = line;
    if (IsDigit(p[0]) && IsDigit(p[1]) && IsDigit(p[2])) p += 3;
    const char* open = strchr(p, '(');
    unsigned long v[6];
    const char* end = NULL;
    if (open) {
        // With a parenthesis the six numbers must fill it exactly; there is no second try at the
        // looser form below.
        if (!ReadSix(open + 1, v, &end) || *end != ')') return 0;
    } else {
        while (*p && !IsDigit(*p)) ++p;
        // Without parentheses the numbers start at the first digit after the code. A further digit
        // or comma behind the sixth means a longer list, whose first six need not be the address.
        if (!ReadSix(p, v, &end) || IsDigit(*end) || *end == ',') return 0;
    }
    // The port comes high byte first: "19,137" gives 19 * 256 + 137 = 5001.
    const unsigned long portValue = v[4] * 256 + v[5];
    if (portValue == 0) return 0;
    for (int i = 0; i < 4; ++i) host[i] = (unsigned char)v[i];
    *port = (unsigned)portValue;
    return 1;
}

size_t FormatEprt(char* out, size_t size, int ipv6, const char* address, unsigned port)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!address || !NameIsSendable(address) || port == 0 || port > 65535) return 0;
    const int n = snprintf(out, size, "EPRT |%d|%s|%u|\r\n", ipv6 ? 2 : 1, address, port);
    if (n <= 0 || (size_t)n >= size) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n;
}

size_t FormatPort(char* out, size_t size, const unsigned char host[4], unsigned port)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!host || port == 0 || port > 65535) return 0;
    // The reverse of ParsePasvReply's sum: port 5001 goes out as 19,137.
    const int n = snprintf(out, size, "PORT %u,%u,%u,%u,%u,%u\r\n", host[0], host[1], host[2], host[3],
                           port >> 8, port & 0xFF);
    if (n <= 0 || (size_t)n >= size) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n;
}

unsigned ParseFeatures(const FtpReply& reply)
{
    // A feature list needs at least one line between its first and last, hence three.
    if (reply.code != 211 || reply.lines < 3) return 0;
    unsigned features = 0;
    const char* p = reply.text;
    const char* textEnd = reply.text + reply.length;
    // The first line ("211-Features:") and the last ("211 End") name none.
    const char* stop = reply.text + (reply.lastLine < reply.length ? reply.lastLine : reply.length);
    const char* nl = strchr(p, '\n');
    p = nl ? nl + 1 : textEnd;
    while (p < stop) {
        const char* end = p;
        while (end < textEnd && *end != '\r' && *end != '\n') ++end;
        const char* s = p;
        while (s < end && IsBlank(*s)) ++s;
        const char* name = s;
        while (s < end && !IsBlank(*s)) ++s;
        const size_t n = (size_t)(s - name);
        char word[16];
        // Words too long for the buffer are skipped whole; cutting them could make them look like
        // a known name.
        if (n > 0 && n < sizeof word) {
            for (size_t i = 0; i < n; ++i) word[i] = Upper(name[i]);
            word[n] = '\0';
            if (!strcmp(word, "EPSV")) features |= FTP_FEAT_EPSV;
            else if (!strcmp(word, "UTF8")) features |= FTP_FEAT_UTF8;
            else if (!strcmp(word, "SIZE")) features |= FTP_FEAT_SIZE;
            else if (!strcmp(word, "MDTM")) features |= FTP_FEAT_MDTM;
            else if (!strcmp(word, "REST") && HasWord(s, end, "STREAM")) features |= FTP_FEAT_REST_STREAM;
            else if (!strcmp(word, "AUTH") && HasWord(s, end, "TLS")) features |= FTP_FEAT_AUTH_TLS;
        }
        while (end < textEnd && (*end == '\r' || *end == '\n')) ++end;
        p = end;
    }
    return features;
}

int ParseSizeReply(const char* line, uint64_t* size)
{
    if (!line || !size || strncmp(line, "213 ", 4) != 0) return 0;
    const char* p = line + 4;
    while (IsBlank(*p)) ++p;
    uint64_t v = 0;
    if (!ReadNumber64(&p, &v)) return 0;
    while (IsBlank(*p)) ++p;
    // Anything behind the number refuses the reply, a line end included, so the line must come
    // without its CR LF.
    if (*p) return 0;
    *size = v;
    return 1;
}

int ParseAnnouncedSize(const char* line, uint64_t* size)
{
    if (!line || !size) return 0;
    // A file name may hold parentheses too, so a mismatch moves on to the next one. In "150
    // Opening a(1).txt (2048 bytes)" the "(1)" fails for want of a blank, and 2048 is taken.
    for (const char* p = strchr(line, '('); p; p = strchr(p + 1, '(')) {
        const char* s = p + 1;
        uint64_t v = 0;
        if (!ReadNumber64(&s, &v) || *s != ' ') continue;
        ++s;
        static const char kBytes[] = "BYTES";
        size_t i = 0;
        while (kBytes[i] && Upper(s[i]) == kBytes[i]) ++i;
        if (kBytes[i] || s[i] != ')') continue;
        *size = v;
        return 1;
    }
    return 0;
}

FtpReplyMeaning ReplyMeaning(FtpCommandKind kind, int code)
{
    const int type = code / 100;
    // Tested before the kind, so a 1xx is never an outcome for any command: the final reply is
    // still to come.
    if (type == 1) return FTP_MEANS_PRELIMINARY;
    switch (kind) {
    case FTP_CMD_USER:
        if (code == 331 || code == 332) return FTP_MEANS_MORE;
        return type == 2 ? FTP_MEANS_SUCCESS : FTP_MEANS_FAILURE;
    case FTP_CMD_RNFR:
    case FTP_CMD_REST:
        return code == 350 ? FTP_MEANS_MORE : FTP_MEANS_FAILURE;
    case FTP_CMD_PASS:
    case FTP_CMD_PLAIN:
    case FTP_CMD_TRANSFER:
    default:
        // A 3xx to a command that asks for nothing more (an ACCT after PASS
        // among them: this client has no account to give) is a failure.
        return type == 2 ? FTP_MEANS_SUCCESS : FTP_MEANS_FAILURE;
    }
}

// Stricter than ReplyMeaning: a 200 is success for a plain command but not as the end of a
// transfer.
FtpReplyMeaning TransferEndMeaning(int code)
{
    if (code / 100 == 1) return FTP_MEANS_PRELIMINARY;
    return (code == 226 || code == 250) ? FTP_MEANS_SUCCESS : FTP_MEANS_FAILURE;
}

size_t FormatConnectRequest(char* out, size_t size, const char* host, unsigned port)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!host || !host[0] || port == 0 || port > 65535) return 0;
    for (const char* p = host; *p; ++p) {
        // A blank or control character would break up the request line or add headers. The cast
        // lets bytes above 127 through where char is signed.
        if ((unsigned char)*p <= 32 || *p == 127) return 0;
    }
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the port's: "::1" with port 21 becomes "[::1]:21".
    const int bracket = strchr(host, ':') != NULL && host[0] != '[';
    const char* open = bracket ? "[" : "";
    const char* close = bracket ? "]" : "";
    const int n = snprintf(out, size, "CONNECT %s%s%s:%u HTTP/1.1\r\nHost: %s%s%s:%u\r\n\r\n", open, host,
                           close, port, open, host, close, port);
    if (n <= 0 || (size_t)n >= size) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n;
}

// Needed before another answer is read, since Feed takes no bytes once the state is complete or
// bad. line_ needs no clearing: EndLine terminates it by lineLength_.
void ProxyAnswerReader::Reset()
{
    lineLength_ = 0;
    total_ = 0;
    lines_ = 0;
    code_ = 0;
    status_[0] = '\0';
    state_ = REPLY_INCOMPLETE;
}

ReplyStatus ProxyAnswerReader::EndLine()
{
    // lineLength_ counts the whole line; only its first bytes are kept.
    size_t n = lineLength_;
    const size_t kept = n < sizeof line_ - 1 ? n : sizeof line_ - 1;
    // The CR is dropped only if the line was kept whole; otherwise its last byte is not in line_.
    // An overlong line keeps a nonzero n and so cannot pass for the blank line that ends the
    // answer.
    if (n > 0 && n <= kept && line_[n - 1] == '\r') --n;
    line_[n < kept ? n : kept] = '\0';
    lineLength_ = 0;
    ++lines_;
    if (lines_ == 1) {
        // "HTTP/1.1 200 Connection established"
        const char* p = line_;
        if (strncmp(p, "HTTP/", 5) != 0) return REPLY_BAD;
        p += 5;
        if (!IsDigit(p[0]) || p[1] != '.' || !IsDigit(p[2]) || p[3] != ' ') return REPLY_BAD;
        p += 4;
        if (!IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2]) || p[0] == '0' ||
            (p[3] != ' ' && p[3] != '\0')) {
            return REPLY_BAD;
        }
        code_ = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
        snprintf(status_, sizeof status_, "%s", p);
        // Control characters would break the caller's line.
        for (char* s = status_; *s; ++s) {
            if ((unsigned char)*s < 32 || *s == 127) *s = '?';
        }
        return REPLY_INCOMPLETE;
    }
    // The blank line completes the answer whatever its code: a 407 also ends as REPLY_COMPLETE,
    // with the refusal in code_ and status_.
    if (n == 0) return REPLY_COMPLETE;
    return lines_ >= PROXY_ANSWER_MAX_LINES ? REPLY_BAD : REPLY_INCOMPLETE;
}

// Stops right behind the blank line, so *used can be less than size; the bytes after it belong to
// the tunnelled connection and remain the caller's to handle.
ReplyStatus ProxyAnswerReader::Feed(const char* data, size_t size, size_t* used)
{
    size_t i = 0;
    while (i < size && state_ == REPLY_INCOMPLETE) {
        const char c = data[i++];
        ++total_;
        if (c == '\n') {
            state_ = EndLine();
        } else {
            if (lineLength_ < sizeof line_ - 1) line_[lineLength_] = c;
            ++lineLength_;
        }
        // Checked only while incomplete, so an answer whose final byte reaches the limit still
        // counts.
        if (state_ == REPLY_INCOMPLETE && total_ >= PROXY_ANSWER_MAX_BYTES) state_ = REPLY_BAD;
    }
    if (used) *used = i;
    return state_;
}
