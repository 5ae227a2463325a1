#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "ftp/ftp_reply.h"

namespace {

struct Outcome {
    ReplyStatus status;
    int code;
    std::string text;
    std::string lastLine;
    size_t used;
};

// Feeds `bytes` in pieces of `piece` bytes (0: all at once) until a reply
// ends or the bytes run out.
Outcome Read(ReplyReader& r, const std::string& bytes, size_t piece)
{
    Outcome o = {REPLY_INCOMPLETE, 0, "", "", 0};
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = piece ? piece : bytes.size();
        if (n > bytes.size() - pos) n = bytes.size() - pos;
        size_t used = 0;
        o.status = r.Feed(bytes.data() + pos, n, &used);
        EXPECT_LE(used, n);
        pos += used;
        if (o.status != REPLY_INCOMPLETE) break;
        EXPECT_EQ(used, n);
    }
    o.used = pos;
    o.code = r.Reply().code;
    o.text = r.Reply().text;
    o.lastLine = r.Reply().text + r.Reply().lastLine;
    return o;
}

TEST(FtpReply, CompleteRepliesWhereverTheBytesAreSplit)
{
    struct Case {
        std::string bytes;
        int code;
        const char* text;
        const char* lastLine;
    } cases[] = {
        {"220 test server ready.\r\n", 220, "220 test server ready.", "220 test server ready."},
        {"200 bare LF\n", 200, "200 bare LF", "200 bare LF"},
        {"226\r\n", 226, "226", "226"},
        {"211-Features:\r\n EPSV\r\n UTF8\r\n211 End\r\n", 211,
         "211-Features:\r\n EPSV\r\n UTF8\r\n211 End", "211 End"},
        // Inner lines of any form: other codes, the same code with a dash,
        // blank lines, the code without a blank.
        {"230-Welcome\r\n230-more\r\n\r\n500 not the end\r\n2301 nor this\r\n230 Logged in.\r\n", 230,
         "230-Welcome\r\n230-more\r\n\r\n500 not the end\r\n2301 nor this\r\n230 Logged in.",
         "230 Logged in."},
        {"250-a\r\n250\r\n", 250, "250-a\r\n250", "250"},
        // A NUL byte from the server cannot end the text early.
        {std::string("550 a\0b\r\n", 9), 550, "550 a?b", "550 a?b"},
    };
    for (const Case& c : cases) {
        const std::string& bytes = c.bytes;
        for (size_t piece : {(size_t)0, (size_t)1, (size_t)2, (size_t)7}) {
            ReplyReader r;
            Outcome o = Read(r, bytes, piece);
            EXPECT_EQ(o.status, REPLY_COMPLETE) << c.bytes << " piece " << piece;
            EXPECT_EQ(o.code, c.code) << c.bytes;
            EXPECT_EQ(o.text, c.text) << c.bytes << " piece " << piece;
            EXPECT_EQ(o.lastLine, c.lastLine) << c.bytes;
            EXPECT_EQ(o.used, bytes.size()) << c.bytes;
        }
    }
}

TEST(FtpReply, StopsAtTheEndOfOneReplySoTheNextStaysUnread)
{
    // The two replies of an aborted transfer, in one segment.
    const std::string bytes = "426 Transfer aborted.\r\n226 ABOR ok.\r\n";
    ReplyReader r;
    size_t used = 0;
    ASSERT_EQ(r.Feed(bytes.data(), bytes.size(), &used), REPLY_COMPLETE);
    EXPECT_EQ(r.Reply().code, 426);
    EXPECT_EQ(used, strlen("426 Transfer aborted.\r\n"));
    size_t more = 0;
    ASSERT_EQ(r.Feed(bytes.data() + used, bytes.size() - used, &more), REPLY_COMPLETE);
    EXPECT_EQ(r.Reply().code, 226);
    EXPECT_STREQ(r.Reply().text, "226 ABOR ok.");
    EXPECT_EQ(used + more, bytes.size());
}

TEST(FtpReply, WithoutItsLineEndAReplyStaysIncomplete)
{
    for (const char* bytes : {"220 no line end", "220-first\r\n220 last", "2", ""}) {
        ReplyReader r;
        Outcome o = Read(r, bytes, 1);
        EXPECT_EQ(o.status, REPLY_INCOMPLETE) << bytes;
        EXPECT_EQ(o.used, strlen(bytes));
    }
}

TEST(FtpReply, GarbageOrAMissingCodeIsAProtocolError)
{
    const char* cases[] = {
        "hello\r\n", "\r\n", "22 short\r\n", "2200 four digits\r\n", "600 beyond five\r\n",
        "099 zero\r\n", "220x no separator\r\n", "SSH-2.0-OpenSSH_9.2\r\n", "HTTP/1.1 200 OK\r\n",
    };
    for (const char* bytes : cases) {
        ReplyReader r;
        Outcome o = Read(r, bytes, 1);
        EXPECT_EQ(o.status, REPLY_BAD) << bytes;
        EXPECT_EQ(r.Fault(), REPLY_FAULT_NO_CODE) << bytes;
        // The bad line is reported as soon as it ends, not later.
        EXPECT_EQ(o.used, strlen(bytes)) << bytes;
    }
}

TEST(FtpReply, OverlongLinesKeepTheirFirstPartAndCountTheRest)
{
    const std::string tail(100000, 'x');
    for (const std::string& bytes : {"550 " + tail + "\r\n", "250-" + tail + "\r\n250-" + tail + "\r\n250 end\r\n"}) {
        ReplyReader r;
        Outcome o = Read(r, bytes, 0);
        ASSERT_EQ(o.status, REPLY_COMPLETE);
        const FtpReply& reply = r.Reply();
        EXPECT_LT(reply.length, sizeof reply.text);
        EXPECT_EQ(strlen(reply.text), reply.length);
        EXPECT_EQ(std::string(reply.text, 4), bytes.substr(0, 4));
        EXPECT_EQ(reply.text[FTP_LINE_KEEP - 1], 'x');
        EXPECT_GT(reply.cut, 0u);
        // Every byte not kept is counted: the text holds the kept bytes and a
        // CRLF between lines, the input a CRLF after every line.
        EXPECT_EQ(reply.length - 2 * (reply.lines - 1) + reply.cut, bytes.size() - 2 * reply.lines);
    }
}

TEST(FtpReply, AnEndlessMultiLineReplyEndsAsAProtocolError)
{
    // Many short lines, and one line that never ends.
    std::string lines = "220-hello\r\n";
    while (lines.size() < 3 * FTP_REPLY_MAX_BYTES) lines += "220-again\r\n";
    const std::string endlessLine = "220-" + std::string(2 * FTP_REPLY_MAX_BYTES, 'y');
    std::string manyShort = "220-a\r\n";
    for (int i = 0; i < FTP_REPLY_MAX_LINES + 5; ++i) manyShort += "b\r\n";
    for (const std::string& bytes : {lines, endlessLine, manyShort}) {
        ReplyReader r;
        Outcome o = Read(r, bytes, 4096);
        EXPECT_EQ(o.status, REPLY_BAD);
        EXPECT_EQ(r.Fault(), REPLY_FAULT_ENDLESS);
        EXPECT_LE(o.used, (size_t)FTP_REPLY_MAX_BYTES);
        EXPECT_LT(r.Reply().length, sizeof r.Reply().text);
    }
}

} // namespace
