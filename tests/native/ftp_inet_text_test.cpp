#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/inet_text.h"
#include "resources/ids.h"

namespace {

// A catalogue with texts for every WinINet error id except 10152 (12008).
int FakeCatalogue(unsigned id, char* buf, int size)
{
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
    int described;          // 0: the caller words the number (message 10018)
    const char* text;
};

TEST(FtpInetText, ErrorDescriptionChoice)
{
    const ErrorCase cases[] = {
        {"530 Authentication failed.\r\n", 12014, 1, "530 Authentication failed."},
        {"550 No such file or directory.\n", 12003, 1, "550 No such file or directory."},
        {"220-first\r\n220 second\r\n", 12003, 1, "220-first\r\n220 second"},
        {"\r\n\t\x01", 12007, 1, "text 10151"},        // only control characters: empty
        {"", 12007, 1, "text 10151"},
        {"", 12001, 1, "text 10145"},
        {"", 12034, 1, "text 10178"},
        {"", 12029, 1, "text 10173"},
        {"", 12000, 0, ""},
        {"", 5, 0, ""},
        {"", 12035, 0, ""},
        {"", 12008, 0, ""},                            // no catalogue text for it
        {" \r\n", 12003, 1, " "},                      // a blank is not a control character
        // Name not resolved, server not reached: any reply kept is stale.
        {"550 No such file or directory.\r\n", 12007, 1, "text 10151"},
        {"221 Goodbye.\r\n", 12029, 1, "text 10173"},
        {"230 Login successful.\r\n", 12002, 1, "230 Login successful."},
    };
    for (const ErrorCase& c : cases) {
        char text[1000];
        strcpy(text, c.reply);
        EXPECT_EQ(ChooseErrorText(text, sizeof text, c.code, FakeCatalogue), c.described)
            << c.code << " \"" << c.reply << "\"";
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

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
    char c[] = "\xe9t\xe9\r";           // high characters are text, not controls
    EXPECT_EQ(TrimTrailingControl(c), 3u);
    char d[] = "x\x7f";
    EXPECT_EQ(TrimTrailingControl(d), 2u);
}

TEST(FtpInetText, ReplyFillingTheWholeBufferStaysBounded)
{
    char text[16];
    memset(text, 'r', sizeof text);     // not terminated, as a full reply may be
    EXPECT_EQ(ChooseErrorText(text, sizeof text, 12003, FakeCatalogue), 1);
    EXPECT_EQ(strlen(text), sizeof text - 1);
}

TEST(FtpInetText, StatusTable)
{
    struct Case {
        unsigned long status;
        StatusTextKind kind;
        unsigned id;
    } cases[] = {
        {10, STATUS_TEXT_FORMATTED, IDS_RESOLVING},
        {11, STATUS_TEXT_FORMATTED, IDS_RESOLVED},
        {20, STATUS_TEXT_FIXED, 10181},
        {21, STATUS_TEXT_FIXED, 10182},
        {30, STATUS_TEXT_FIXED, 10183},
        {31, STATUS_TEXT_FIXED, 10184},
        {40, STATUS_TEXT_SILENT, 0},
        {41, STATUS_TEXT_SILENT, 0},
        {42, STATUS_TEXT_UNKNOWN, 0},
        {50, STATUS_TEXT_FIXED, 10188},
        {51, STATUS_TEXT_FIXED, 10189},
        {60, STATUS_TEXT_SILENT, 0},
        {70, STATUS_TEXT_FIXED, 10191},
        {100, STATUS_TEXT_FIXED, 10192},
        {110, STATUS_TEXT_FIXED, 10187},
        {0, STATUS_TEXT_UNKNOWN, 0},
        {0xFFFFFFFFul, STATUS_TEXT_UNKNOWN, 0},
    };
    for (const auto& c : cases) {
        StatusTextRule r = StatusTextFor(c.status);
        EXPECT_EQ(r.kind, c.kind) << c.status;
        EXPECT_EQ(r.id, c.id) << c.status;
    }
}

} // namespace
