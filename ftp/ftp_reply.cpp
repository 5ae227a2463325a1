#include "ftp_reply.h"

#include <string.h>

namespace {

int IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code a line begins with ("123 ", "123-" or a bare "123"), else 0.
// *sep gets the character after the code ('\0' for a bare code).
int LineCode(const char* line, size_t n, char* sep)
{
    if (n < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
    *sep = n > 3 ? line[3] : '\0';
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

void ClearReply(FtpReply* reply)
{
    reply->code = 0;
    reply->lines = 0;
    reply->text[0] = '\0';
    reply->length = 0;
    reply->lastLine = 0;
    reply->cut = 0;
}

void ReplyReader::Reset()
{
    ClearReply(&reply_);
    status_ = REPLY_INCOMPLETE;
    fault_ = REPLY_FAULT_NONE;
    lineLength_ = 0;
    lineCut_ = 0;
    last_ = '\0';
    total_ = 0;
    multi_ = 0;
}

void ReplyReader::Keep(const char* bytes, size_t n)
{
    const size_t room = sizeof reply_.text - 1 - reply_.length;
    const size_t take = n < room ? n : room;
    memcpy(reply_.text + reply_.length, bytes, take);
    reply_.length += take;
    reply_.text[reply_.length] = '\0';
    reply_.cut += n - take;
}

ReplyStatus ReplyReader::EndLine()
{
    size_t n = lineLength_;
    // The CR of a CRLF is no part of the line, kept or cut.
    if (lineCut_ > 0 && last_ == '\r') --lineCut_;
    else if (lineCut_ == 0 && n > 0 && line_[n - 1] == '\r') --n;
    char sep = '\0';
    const int code = LineCode(line_, n, &sep);
    const int first = reply_.lines == 0;
    ++reply_.lines;
    if (first) {
        if (!code || (sep != ' ' && sep != '-' && sep != '\0')) {
            fault_ = REPLY_FAULT_NO_CODE;
        } else {
            reply_.code = code;
            multi_ = sep == '-';
        }
    }
    if (!first) Keep("\r\n", 2);
    const size_t start = reply_.length;
    Keep(line_, n);
    reply_.cut += lineCut_;
    lineLength_ = 0;
    lineCut_ = 0;
    if (fault_ != REPLY_FAULT_NONE) return REPLY_BAD;
    if (first && !multi_) {
        reply_.lastLine = start;
        return REPLY_COMPLETE;
    }
    if (!first && code == reply_.code && (sep == ' ' || sep == '\0')) {
        // A final line that no longer fits the text is not found there: the
        // reply's code still stands, and the text ends with what was kept.
        reply_.lastLine = start < reply_.length ? start : reply_.length;
        return REPLY_COMPLETE;
    }
    if (reply_.lines >= FTP_REPLY_MAX_LINES) {
        fault_ = REPLY_FAULT_ENDLESS;
        return REPLY_BAD;
    }
    return REPLY_INCOMPLETE;
}

ReplyStatus ReplyReader::Feed(const char* data, size_t size, size_t* used)
{
    if (status_ != REPLY_INCOMPLETE) Reset();
    size_t i = 0;
    while (i < size && status_ == REPLY_INCOMPLETE) {
        const char c = data[i++];
        ++total_;
        if (c == '\n') {
            status_ = EndLine();
        } else if (lineLength_ < sizeof line_) {
            line_[lineLength_++] = c ? c : '?';
        } else {
            ++lineCut_;
        }
        last_ = c;
        if (status_ == REPLY_INCOMPLETE && total_ >= FTP_REPLY_MAX_BYTES) {
            fault_ = REPLY_FAULT_ENDLESS;
            status_ = REPLY_BAD;
        }
    }
    if (used) *used = i;
    return status_;
}
