/*
 * Checks the text side of an FTP client without a socket: commands are formatted into buffers and
 * replies are parsed from literal strings. It also covers the HTTP CONNECT exchange with a proxy.
 * Most tests walk a table of cases and compare the return value and the output for each row.
 * Outputs that a refused reply must not touch are preset to a marker such as 7. The feature tests
 * pass their bytes through ReplyReader first, while the proxy tests feed ProxyAnswerReader piece
 * by piece. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "ftp/ftp_proto.h"

namespace {

// The bytes must hold one whole reply, since they are fed in a single call. The reply is returned
// by value because the reader ends with this function. EXPECT is used because gtest's ASSERT
// macros return without a value and do not compile here, so an incomplete reply is reported and
// the caller still goes on.
FtpReply ReplyOf(const std::string& bytes)
{
    ReplyReader r;
    size_t used = 0;
    EXPECT_EQ(r.Feed(bytes.data(), bytes.size(), &used), REPLY_COMPLETE) << bytes;
    return r.Reply();
}

TEST(FtpProto, CommandsRefuseLineEndsInNamesInsteadOfStrippingThem)
{
    char out[FTP_COMMAND_ROOM];
    // The result is the length to send, without the closing NUL: 3 + 1 + 7 + 2 = 13 here. Blanks
    // within a name are kept as they are.
    EXPECT_EQ(FormatCommand(out, sizeof out, "CWD", "job dir"), strlen("CWD job dir\r\n"));
    EXPECT_STREQ(out, "CWD job dir\r\n");
    // A NULL argument means a bare verb, with no blank before the line end: 3 + 2 = 5 bytes.
    EXPECT_EQ(FormatCommand(out, sizeof out, "PWD", NULL), 5u);
    EXPECT_STREQ(out, "PWD\r\n");
    // A line end ends an FTP command, so the first name would send a DELE of its own after the
    // STOR. CR and LF are each refused alone too, at the start, in the middle or at the end of a
    // name.
    const char* bad[] = {"a\r\nDELE b", "a\nb", "a\r", "\n", "name\rRMD x"};
    for (const char* name : bad) {
        // The old text proves that a refusal empties the buffer: a caller that overlooks the 0
        // finds no earlier command left to send.
        strcpy(out, "stale");
        EXPECT_EQ(FormatCommand(out, sizeof out, "STOR", name), 0u) << name;
        EXPECT_STREQ(out, "");
        EXPECT_FALSE(NameIsSendable(name));
    }
    EXPECT_FALSE(NameIsSendable(NULL));
    // What does not fit is not cut into a shorter command.
    const std::string longName(FTP_COMMAND_ROOM, 'n');
    // The name alone fills the whole room, so the verb, the blank, the line end and the NUL have
    // no place left.
    EXPECT_EQ(FormatCommand(out, sizeof out, "STOR", longName.c_str()), 0u);
    char small[12];
    // The limit is exact to one byte. "MKD abcdef" with its CRLF is 12 characters and needs 13
    // with the NUL, one too many; "MKD abcde" needs 11 + 1 = 12 and fits.
    EXPECT_EQ(FormatCommand(small, sizeof small, "MKD", "abcdef"), 0u);
    EXPECT_EQ(FormatCommand(small, sizeof small, "MKD", "abcde"), 11u);
    EXPECT_STREQ(small, "MKD abcde\r\n");
}

// The port stands in parentheses after three equal delimiters and before a fourth, and must be 1
// to 65535. The delimiter need not be a bar, as the row with exclamation marks shows, but a digit
// is refused because it could not be told from the port.
TEST(FtpProto, EpsvRepliesAreReadStrictly)
{
    struct Case {
        const char* line;
        int ok;
        unsigned port;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 1, 6446},
        {"229 (!!!1!)", 1, 1},
        {"229 ok (|||65535|)", 1, 65535},
        {"229 (|||65536|)", 0, 0},
        {"229 (|||0|)", 0, 0},
        {"229 (|||123456|)", 0, 0},
        {"229 (||||)", 0, 0},
        {"229 (|||6446)", 0, 0},
        {"229 (|||6446|", 0, 0},
        {"229 |||6446|", 0, 0},
        {"229 (|!|6446|)", 0, 0},          // the delimiter four times the same
        {"229 (||1|6446|)", 0, 0},         // a network address is not taken
        {"229 (1111)", 0, 0},
        {"229 (|||-5|)", 0, 0},
        {"229 (", 0, 0},
    };
    for (const Case& c : cases) {
        // The marker 7 must survive a refusal, so a caller's port is written only when the whole
        // reply was good.
        unsigned port = 7;
        EXPECT_EQ(ParseEpsvReply(c.line, &port), c.ok) << c.line;
        EXPECT_EQ(port, c.ok ? c.port : 7u) << c.line;
    }
}

// Six numbers of 0 to 255 are read: four for the host, two for the port as high * 256 + low. So
// 4,5 gives 4 * 256 + 5 = 1029 and 200,1 gives 51201. The parentheses may be missing altogether,
// but one that is opened must be closed, and a seventh number spoils the reply in either form.
TEST(FtpProto, PasvRepliesAreReadStrictly)
{
    struct Case {
        const char* line;
        int ok;
        unsigned char host[4];
        unsigned port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,5).", 1, {127, 0, 0, 1}, 1029},
        {"227 (10, 1, 2, 3, 255, 255)", 1, {10, 1, 2, 3}, 65535},
        {"227 Entering Passive Mode 192,168,0,9,0,21", 1, {192, 168, 0, 9}, 21},
        {"227 =127,0,0,1,200,1", 1, {127, 0, 0, 1}, 51201},
        {"227 (256,0,0,1,4,5)", 0, {0, 0, 0, 0}, 0},
        {"227 (127,0,0,1,4,256)", 0, {0, 0, 0, 0}, 0},
        {"227 (127,0,0,1,0,0)", 0, {0, 0, 0, 0}, 0},       // port 0
        {"227 (127,0,0,1,4)", 0, {0, 0, 0, 0}, 0},
        {"227 (127,0,0,1,4,5,6)", 0, {0, 0, 0, 0}, 0},
        {"227 (127,0,0,1,4,5", 0, {0, 0, 0, 0}, 0},        // opened, never closed
        {"227 127,0,0,1,4,5,6", 0, {0, 0, 0, 0}, 0},
        {"227 (1270,0,0,1,4,5)", 0, {0, 0, 0, 0}, 0},
        {"227 (-1,0,0,1,4,5)", 0, {0, 0, 0, 0}, 0},
        {"227 Entering Passive Mode", 0, {0, 0, 0, 0}, 0},
        {"227 (a,b,c,d,e,f)", 0, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        unsigned char host[4] = {9, 9, 9, 9};
        unsigned port = 7;
        // A wrong verdict ends the test here, because the host and port checks below depend on it.
        // After a refusal only the port is checked to be untouched.
        ASSERT_EQ(ParsePasvReply(c.line, host, &port), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(memcmp(host, c.host, 4), 0) << c.line;
            EXPECT_EQ(port, c.port) << c.line;
        } else {
            EXPECT_EQ(port, 7u) << c.line;
        }
    }
}

TEST(FtpProto, ActiveModeCommands)
{
    char out[64];
    // The third argument picks the address family in the command: 0 writes 1 for IPv4, 1 writes 2
    // for IPv6. Port 0 is refused below, as nobody can connect to it.
    EXPECT_GT(FormatEprt(out, sizeof out, 0, "127.0.0.1", 40001), 0u);
    EXPECT_STREQ(out, "EPRT |1|127.0.0.1|40001|\r\n");
    EXPECT_GT(FormatEprt(out, sizeof out, 1, "::1", 5282), 0u);
    EXPECT_STREQ(out, "EPRT |2|::1|5282|\r\n");
    EXPECT_EQ(FormatEprt(out, sizeof out, 0, "1.2.3.4", 0), 0u);
    const unsigned char host[4] = {127, 3, 4, 5};
    // PORT splits the port into two decimal bytes, the high one first: 0x1234 is 0x12 = 18 and
    // 0x34 = 52. This is the reverse of the sum that ParsePasvReply makes.
    EXPECT_GT(FormatPort(out, sizeof out, host, 0x1234), 0u);
    EXPECT_STREQ(out, "PORT 127,3,4,5,18,52\r\n");
    char small[10];
    EXPECT_EQ(FormatPort(small, sizeof small, host, 80), 0u);
    EXPECT_STREQ(small, "");
}

// Features count on the inner lines of a 211 reply only, so the 502 row gives none although it
// lists EPSV. Tabs and runs of blanks separate words as one blank does, and TLS is also found in a
// list such as "SSL;tls".
TEST(FtpProto, FeaturesInAnySpacingAndCase)
{
    struct Case {
        const char* bytes;
        unsigned features;
    } cases[] = {
        {"211-Features:\r\n EPSV\r\n UTF8\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n AUTH TLS\r\n211 End\r\n",
         FTP_FEAT_EPSV | FTP_FEAT_UTF8 | FTP_FEAT_SIZE | FTP_FEAT_MDTM | FTP_FEAT_REST_STREAM |
             FTP_FEAT_AUTH_TLS},
        {"211-Extensions supported:\n\tepsv\n   utf8   \n  rest\t  stream\n  Auth SSL;tls\n211 END\n",
         FTP_FEAT_EPSV | FTP_FEAT_UTF8 | FTP_FEAT_REST_STREAM | FTP_FEAT_AUTH_TLS},
        // A feature's name must be whole; REST without STREAM, AUTH without
        // TLS and features on the first or last line do not count.
        {"211-EPSV on the first line\r\n EPSVX\r\n SIZES\r\n REST\r\n AUTH SSL\r\n MLST size*;\r\n211 UTF8\r\n",
         0},
        {"211-x\r\n LANG EN*\r\n MDTM\r\n211 End\r\n", FTP_FEAT_MDTM},
        {"211 no features\r\n", 0},
        {"500 FEAT not understood.\r\n", 0},
        {"502-Features:\r\n EPSV\r\n502 End\r\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFeatures(ReplyOf(c.bytes)), c.features) << c.bytes;
    }
}

// The largest 64-bit value is accepted and the next one is refused instead of wrapping round to 0.
// Blanks after the digits are allowed, other characters are not, and the code must be exactly 213,
// so "2134 1" fails.
TEST(FtpProto, SizesAre64Bit)
{
    struct Case {
        const char* line;
        int ok;
        uint64_t size;
    } cases[] = {
        {"213 300000", 1, 300000},
        {"213 0", 1, 0},
        {"213 5000000000", 1, 5000000000ull},
        {"213 18446744073709551615", 1, 18446744073709551615ull},
        {"213 18446744073709551616", 0, 0},
        {"213 12 ", 1, 12},
        {"213 12x", 0, 0},
        {"213 ", 0, 0},
        {"213 -5", 0, 0},
        {"550 12", 0, 0},
        {"2134 1", 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t size = 7;
        EXPECT_EQ(ParseSizeReply(c.line, &size), c.ok) << c.line;
        EXPECT_EQ(size, c.ok ? c.size : 7u) << c.line;
    }
    // The size a server may put in its 150 reply, in the form "(N bytes)". Other parentheses
    // before it are passed over, as with "(x) (12 bytes)", and the case of the word does not
    // matter. A reply without a readable size returns 0 and leaves the output alone, so the size
    // stays unknown and is not taken for zero.
    struct Announced {
        const char* line;
        int ok;
        uint64_t size;
    } announced[] = {
        {"150 Opening BINARY mode data connection for a.bin (300000 bytes).", 1, 300000},
        {"150 Opening data connection (6000000000 Bytes)", 1, 6000000000ull},
        {"150 (x) (12 bytes)", 1, 12},
        {"150 File status okay; about to open data connection.", 0, 0},
        {"150 (12bytes)", 0, 0},
        {"150 (12 bytes", 0, 0},
        {"150 (99999999999999999999 bytes)", 0, 0},
        {"150 ( 12 bytes)", 0, 0},
    };
    for (const Announced& c : announced) {
        uint64_t size = 7;
        EXPECT_EQ(ParseAnnouncedSize(c.line, &size), c.ok) << c.line;
        EXPECT_EQ(size, c.ok ? c.size : 7u) << c.line;
    }
}

// The same code means different things after different commands, so the kind must be passed along.
// 350 asks for the next command after RNFR or REST but is a failure after a plain command; 332 is
// MORE after USER and a failure after PASS. A preliminary reply means that another one follows.
TEST(FtpProto, WhatEachReplyMeansForItsCommand)
{
    struct Case {
        FtpCommandKind kind;
        int code;
        FtpReplyMeaning meaning;
    } cases[] = {
        {FTP_CMD_USER, 230, FTP_MEANS_SUCCESS},
        {FTP_CMD_USER, 331, FTP_MEANS_MORE},
        {FTP_CMD_USER, 332, FTP_MEANS_MORE},
        {FTP_CMD_USER, 530, FTP_MEANS_FAILURE},
        {FTP_CMD_USER, 421, FTP_MEANS_FAILURE},
        {FTP_CMD_USER, 120, FTP_MEANS_PRELIMINARY},
        {FTP_CMD_PASS, 230, FTP_MEANS_SUCCESS},
        {FTP_CMD_PASS, 202, FTP_MEANS_SUCCESS},
        {FTP_CMD_PASS, 332, FTP_MEANS_FAILURE},
        {FTP_CMD_PASS, 530, FTP_MEANS_FAILURE},
        {FTP_CMD_RNFR, 350, FTP_MEANS_MORE},
        {FTP_CMD_RNFR, 250, FTP_MEANS_FAILURE},
        {FTP_CMD_RNFR, 550, FTP_MEANS_FAILURE},
        {FTP_CMD_REST, 350, FTP_MEANS_MORE},
        {FTP_CMD_REST, 502, FTP_MEANS_FAILURE},
        {FTP_CMD_PLAIN, 250, FTP_MEANS_SUCCESS},
        {FTP_CMD_PLAIN, 257, FTP_MEANS_SUCCESS},
        {FTP_CMD_PLAIN, 350, FTP_MEANS_FAILURE},
        {FTP_CMD_PLAIN, 550, FTP_MEANS_FAILURE},
        {FTP_CMD_PLAIN, 110, FTP_MEANS_PRELIMINARY},
        {FTP_CMD_TRANSFER, 150, FTP_MEANS_PRELIMINARY},
        {FTP_CMD_TRANSFER, 125, FTP_MEANS_PRELIMINARY},
        {FTP_CMD_TRANSFER, 226, FTP_MEANS_SUCCESS},
        {FTP_CMD_TRANSFER, 425, FTP_MEANS_FAILURE},
        {FTP_CMD_TRANSFER, 550, FTP_MEANS_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyMeaning(c.kind, c.code), c.meaning) << c.kind << " " << c.code;
    }
    // The reply that closes a transfer is judged more narrowly than ReplyMeaning does: 226 and 250
    // succeed, while 200 fails although it is a 2xx code. A 150 here is still preliminary, so the
    // caller has to read on.
    struct End {
        int code;
        FtpReplyMeaning meaning;
    } ends[] = {
        {226, FTP_MEANS_SUCCESS}, {250, FTP_MEANS_SUCCESS}, {150, FTP_MEANS_PRELIMINARY},
        {200, FTP_MEANS_FAILURE}, {426, FTP_MEANS_FAILURE}, {451, FTP_MEANS_FAILURE},
        {552, FTP_MEANS_FAILURE}, {350, FTP_MEANS_FAILURE},
    };
    for (const End& e : ends) EXPECT_EQ(TransferEndMeaning(e.code), e.meaning) << e.code;
}

TEST(FtpProto, ConnectRequestNamesTheServerInBothPlaces)
{
    char out[256];
    ASSERT_GT(FormatConnectRequest(out, sizeof out, "ftp.example", 21), 0u);
    EXPECT_STREQ(out, "CONNECT ftp.example:21 HTTP/1.1\r\nHost: ftp.example:21\r\n\r\n");
    // An IPv6 address gets brackets, since its own colons would otherwise run into the one before
    // the port.
    ASSERT_GT(FormatConnectRequest(out, sizeof out, "::1", 40000), 0u);
    EXPECT_STREQ(out, "CONNECT [::1]:40000 HTTP/1.1\r\nHost: [::1]:40000\r\n\r\n");
    // A blank would split the request line and a line end would add a header, so such hosts are
    // refused whole, as FormatCommand does with names.
    for (const char* host : {"", "a b", "a\r\nX-Evil: 1", "a\tb"}) {
        EXPECT_EQ(FormatConnectRequest(out, sizeof out, host, 21), 0u) << host;
    }
    EXPECT_EQ(FormatConnectRequest(out, sizeof out, "h", 0), 0u);
    char small[20];
    EXPECT_EQ(FormatConnectRequest(small, sizeof small, "ftp.example", 21), 0u);
}

// Bytes after the blank line belong to the FTP server behind the proxy. In the first row "220 ftp"
// must stay unread, or its greeting would be lost to the reply reader.
TEST(FtpProto, ProxyAnswersAreReadToTheBlankLineOnly)
{
    struct Case {
        std::string bytes;
        ReplyStatus status;
        int code;
        const char* text;
        size_t used;   // 0: all of it
    } cases[] = {
        {"HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n220 ftp\r\n",
         REPLY_COMPLETE, 200, "200 Connection established",
         strlen("HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n")},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", REPLY_COMPLETE, 403, "403 Forbidden", 0},
        {"HTTP/1.1 407 Proxy Authentication Required\nProxy-Authenticate: Basic\n\n", REPLY_COMPLETE, 407,
         "407 Proxy Authentication Required", 0},
        {"HTTP/1.1 200\r\n\r\n", REPLY_COMPLETE, 200, "200", 0},
        {"220 an FTP server, not a proxy\r\n", REPLY_BAD, 0, "", 0},
        // A bad status line is refused as soon as it ends.
        {"HTTP/1.1 2000 x\r\n\r\n", REPLY_BAD, 0, "", 17},
        {"HTTP/1.1 099 x\r\n\r\n", REPLY_BAD, 0, "", 16},
        {"\r\n", REPLY_BAD, 0, "", 0},
        {"HTTP/1.1 200 OK\r\nX: y\r\n", REPLY_INCOMPLETE, 200, "200 OK", 0},
    };
    for (const Case& c : cases) {
        // One byte at a time puts a split at every possible place, line ends and the blank line
        // included. 1000 is more than any row holds and so feeds all at once; both ways must give
        // the same result.
        for (size_t piece : {(size_t)1, (size_t)1000}) {
            ProxyAnswerReader r;
            size_t pos = 0;
            ReplyStatus s = REPLY_INCOMPLETE;
            // Only the bytes reported as used are skipped, so the position after the loop is the
            // exact end of the answer. The loop relies on Feed using at least one byte for as long
            // as it reports INCOMPLETE.
            while (pos < c.bytes.size() && s == REPLY_INCOMPLETE) {
                size_t n = piece < c.bytes.size() - pos ? piece : c.bytes.size() - pos;
                size_t used = 0;
                s = r.Feed(c.bytes.data() + pos, n, &used);
                pos += used;
            }
            EXPECT_EQ(s, c.status) << c.bytes;
            // The last row shows 200 while the headers are still coming, so a code is no sign of a
            // finished answer: the status has to be checked first.
            EXPECT_EQ(r.Code(), c.code) << c.bytes;
            EXPECT_STREQ(r.StatusText(), c.text) << c.bytes;
            EXPECT_EQ(pos, c.used ? c.used : c.bytes.size()) << c.bytes;
        }
    }
}

TEST(FtpProto, EndlessProxyAnswersAreBounded)
{
    // Complete headers without end and a single line without end must both run into the same
    // limit, so the count covers bytes and not just lines.
    std::string headers = "HTTP/1.1 200 OK\r\n";
    while (headers.size() < 2 * PROXY_ANSWER_MAX_BYTES) headers += "X-Header: value\r\n";
    std::string oneLine = "HTTP/1.1 200 OK\r\n" + std::string(2 * PROXY_ANSWER_MAX_BYTES, 'z');
    std::string longStatus = "HTTP/1.1 502 " + std::string(1000, 'w') + "\r\n\r\n";
    for (const std::string& bytes : {headers, oneLine}) {
        ProxyAnswerReader r;
        size_t used = 0;
        EXPECT_EQ(r.Feed(bytes.data(), bytes.size(), &used), REPLY_BAD);
        EXPECT_LE(used, (size_t)PROXY_ANSWER_MAX_BYTES);
    }
    ProxyAnswerReader r;
    size_t used = 0;
    ASSERT_EQ(r.Feed(longStatus.data(), longStatus.size(), &used), REPLY_COMPLETE);
    EXPECT_EQ(r.Code(), 502);
    // A long status line is no error: its text is cut to the room less the NUL, and the answer is
    // still read to its blank line.
    EXPECT_EQ(strlen(r.StatusText()), (size_t)PROXY_STATUS_ROOM - 1);
}

} // namespace
