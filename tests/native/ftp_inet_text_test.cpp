#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/inet_text.h"
#include "resources/ids.h"

namespace {

// A catalogue with texts for every WinINet error id except 10152 (12008).
int FakeCatalogue(unsigned id, char* buf, int size)
{
    // A missing text is reported as length 0 with an empty string. With no room at all, not even
    // the terminator may be written.
    if (id == 10152 || size <= 0) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    char text[32];
    snprintf(text, sizeof text, "text %u", id);
    int n = (int)strlen(text);
    if (n > size - 1) n = size - 1;
    memcpy(buf, text, n);
    buf[n] = '\0';
    return n;
}

struct ErrorCase {
    const char* reply;
    unsigned long code;
    ErrorTextSource described;   // NONE: the caller words the number itself
    const char* text;
};

TEST(FtpInetText, ErrorDescriptionChoice)
{
    const ErrorTextSource R = ERROR_TEXT_REPLY, C = ERROR_TEXT_CATALOGUE, N = ERROR_TEXT_NONE;
    // Catalogue texts carry the error number behind them: 12007 has id 10151, so the fake's "text
    // 10151" becomes "text 10151 (12007)". 10054 has no WinINet text of its own and shares id
    // 10302 with 12110. The reply is kept only for codes such as 12003 and 12014, less its
    // trailing control characters.
    const ErrorCase cases[] = {
        {"530 Authentication failed.\r\n", 12014, R, "530 Authentication failed."},
        {"550 No such file or directory.\n", 12003, R, "550 No such file or directory."},
        {"220-first\r\n220 second\r\n", 12003, R, "220-first\r\n220 second"},
        {"\r\n\t\x01", 12007, C, "text 10151 (12007)"},     // only control characters: empty
        {"", 12007, C, "text 10151 (12007)"},
        {"", 12001, C, "text 10145 (12001)"},
        {"", 12034, C, "text 10178 (12034)"},
        {"", 12029, C, "text 10173 (12029)"},
        {"", 12000, N, ""},
        {"", 5, N, ""},
        {"", 12035, N, ""},
        {"", 12008, N, ""},                                   // no catalogue text for it
        {" \r\n", 12003, R, " "},                             // a blank is not a control character
        // Name not resolved, server not reached: any reply kept is stale.
        {"550 No such file or directory.\r\n", 12007, C, "text 10151 (12007)"},
        {"221 Goodbye.\r\n", 12029, C, "text 10173 (12029)"},
        // A server gone silent or a connection gone: the last reply is an
        // earlier call's, never the description.
        {"331 Password required.\r\n", 12002, C, "text 10146 (12002)"},
        {"226 Transfer complete.\r\n", 12110, C, "text 10302 (12110)"},
        {"226 Transfer complete.\r\n", 10054, C, "text 10302 (10054)"},
        {"200 Command okay.\r\n", 12031, C, "text 10175 (12031)"},
        // A local error: the system's text, never a reply.
        {"550 Not found.\r\n", 2, N, ""},
    };
    for (const ErrorCase& c : cases) {
        // The one buffer is input and output, so the reply is gone after the call unless it was
        // chosen.
        char text[1000];
        strcpy(text, c.reply);
        EXPECT_EQ(ChooseErrorText(text, sizeof text, c.code, FakeCatalogue), c.described)
            << c.code << " \"" << c.reply << "\"";
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

// Socket numbers are sorted in with the WinINet ones, but only those listed: 10060 is a timeout,
// while 10061 stays a system error.
TEST(FtpInetText, ErrorKinds)
{
    struct Case { unsigned long code; ErrorKind kind; } cases[] = {
        {12002, ERROR_KIND_TIMEOUT}, {10060, ERROR_KIND_TIMEOUT},
        {12030, ERROR_KIND_LOST}, {12031, ERROR_KIND_LOST}, {12110, ERROR_KIND_LOST},
        {12111, ERROR_KIND_LOST}, {10053, ERROR_KIND_LOST}, {10054, ERROR_KIND_LOST},
        {10058, ERROR_KIND_LOST},
        {12007, ERROR_KIND_NO_REPLY}, {12029, ERROR_KIND_NO_REPLY},
        {12003, ERROR_KIND_REPLY}, {12014, ERROR_KIND_REPLY}, {12001, ERROR_KIND_REPLY},
        {2, ERROR_KIND_SYSTEM}, {32, ERROR_KIND_SYSTEM}, {10061, ERROR_KIND_SYSTEM},
        {0, ERROR_KIND_SYSTEM},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyError(c.code), c.kind) << c.code;
    EXPECT_EQ(ErrorTextId(10054), (unsigned)IDS_CONNECTION_LOST);
    EXPECT_EQ(ErrorTextId(12031), 10175u);     // the WinINet text where there is one
    EXPECT_EQ(ErrorTextId(2), 0u);
}

TEST(FtpInetText, ComposedTextsNameTheSubjectAndTheNumber)
{
    char out[64];
    // The last argument says whether the number is to be added. It is 0 where the text already
    // ends in it, as with "text (12002)" below.
    ComposeErrorText(out, sizeof out, "C:\\out\\a.txt", "File not found.", 2, 1);
    EXPECT_STREQ(out, "C:\\out\\a.txt: File not found. (2)");
    ComposeErrorText(out, sizeof out, "", "File not found.", 2, 1);
    EXPECT_STREQ(out, "File not found. (2)");
    ComposeErrorText(out, sizeof out, "a.txt", "text (12002)", 12002, 0);
    EXPECT_STREQ(out, "a.txt: text (12002)");
    // Control characters in the subject become '?' one for one, including 0x85, which lies above
    // the ASCII range.
    ComposeErrorText(out, sizeof out, "C:\\bad\rname\x85.txt", "Bad name.", 123, 1);
    EXPECT_STREQ(out, "C:\\bad?name?.txt: Bad name. (123)");
    char small[12];
    // Twelve bytes hold eleven characters, so the text ends after "subject: a " and the number is
    // lost.
    ComposeErrorText(small, sizeof small, "subject", "a long text", 10054, 1);
    EXPECT_STREQ(small, "subject: a ");
}

// Inside the range the id is the code less 1856, so 12034 gives 10178. Outside it the answer is 0,
// also for values where the subtraction would give some other number.
TEST(FtpInetText, ErrorTextIdsCoverExactly12001To12034)
{
    EXPECT_EQ(InternetErrorTextId(12000), 0u);
    EXPECT_EQ(InternetErrorTextId(12001), 10145u);
    EXPECT_EQ(InternetErrorTextId(12007), 10151u);
    EXPECT_EQ(InternetErrorTextId(12034), 10178u);
    EXPECT_EQ(InternetErrorTextId(12035), 0u);
    EXPECT_EQ(InternetErrorTextId(0), 0u);
    EXPECT_EQ(InternetErrorTextId(0xFFFFFFFFul), 0u);
}

TEST(FtpInetText, TrimmingKeepsEverythingBeforeTheTrailingControls)
{
    char a[] = "226 Done.\r\n";
    EXPECT_EQ(TrimTrailingControl(a), 9u);
    EXPECT_STREQ(a, "226 Done.");
    char b[] = "\r\n\x1f";
    EXPECT_EQ(TrimTrailingControl(b), 0u);
    EXPECT_STREQ(b, "");
    // Where char is signed these are negative, so a plain comparison with 0x20 would trim them as
    // well.
    char c[] = "\xe9t\xe9\r";           // high characters are text, not controls
    EXPECT_EQ(TrimTrailingControl(c), 3u);
    char d[] = "x\x7f";
    EXPECT_EQ(TrimTrailingControl(d), 2u);
}

TEST(FtpInetText, ReplyFillingTheWholeBufferStaysBounded)
{
    char text[16];
    // The scan must be bounded by the size, as there is no terminator to find. The last byte is
    // given up for one, which leaves 15 characters.
    memset(text, 'r', sizeof text);     // not terminated, as a full reply may be
    EXPECT_EQ(ChooseErrorText(text, sizeof text, 12003, FakeCatalogue), 1);
    EXPECT_EQ(strlen(text), sizeof text - 1);
}

// What each notification shows is checked through the real catalogue on the
// Windows side. Here: a number without a row is shown by number, and every
// rule that shows a text names one.
TEST(FtpInetText, StatusRulesNameATextOrShowTheNumber)
{
    for (unsigned long status : {0ul, 42ul, 0xFFFFFFFFul}) {
        StatusTextRule r = StatusTextFor(status);
        EXPECT_EQ(r.kind, STATUS_TEXT_UNKNOWN) << status;
        EXPECT_EQ(r.id, 0u) << status;
    }
    for (unsigned long status = 0; status <= 200; ++status) {
        StatusTextRule r = StatusTextFor(status);
        bool shows = r.kind == STATUS_TEXT_FIXED || r.kind == STATUS_TEXT_FORMATTED;
        EXPECT_EQ(r.id != 0, shows) << status;
    }
}

} // namespace

// What came instead of a reply is shown, but never a control byte of it, and
// a long one only in part.
TEST(InetText, UnreadableReplyIsQuotedWithoutItsControlBytes)
{
    struct Case {
        const char* raw;
        size_t shown;
        const char* text;
    } cases[] = {
        {"Hello, this is no FTP server.\r\n", 120, "Unread. \"Hello, this is no FTP server.\""},
        {"\x01\x02 ??\x7f\r\n", 120, "Unread. \"?? ???\""},
        {"331-and then some more", 8, "Unread. \"331-and ...\""},
        {"\r\n", 120, "Unread."},
        {"", 120, "Unread."},
    };
    for (const Case& c : cases) {
        char out[64];
        DescribeUnreadable(out, sizeof out, "Unread.", c.raw, c.shown);
        EXPECT_STREQ(out, c.text) << c.raw;
    }
    char small[10];
    DescribeUnreadable(small, sizeof small, "Unread.", "abcdef", 120);
    EXPECT_STREQ(small, "Unread. \"");
}
