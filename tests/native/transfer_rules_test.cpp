/*
 * Pins down the rules a file transfer works by: the remote name, the path split beneath such
 * names, the trimming of list lines, the progress percentage and refresh, and the code of a final
 * server reply. Most tests run a table of inputs through one function and print the input when a
 * row fails. The tests share no state and can run in any order. Functions that write through a
 * pointer are checked on both the return value and what they leave behind, including after a
 * refusal.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/transfer_rules.h"

namespace {

struct NameCase {
    const char* path;
    int byName;
    const char* expected;   // nullptr: no usable name
};

TEST(TransferRules, RemoteNames)
{
    // Both kinds of slash and a drive colon end the directory, so a dot in my.dir is never taken
    // for an extension. With byName 0 the name is the time 9, 3, 7 as two digits each, plus the
    // text from the last dot: a.b.c gives 090307.c. A control character is refused even where only
    // the extension is used.
    const NameCase cases[] = {
        {"C:\\out\\order 17.pdf", 1, "order 17.pdf"},
        {"C:\\out\\order 17.pdf", 0, "090307.pdf"},
        {"C:\\out\\README", 0, "090307"},
        {"C:\\out\\README", 1, "README"},
        {"C:/out/sub/report.txt", 1, "report.txt"},
        {"C:/out/sub/report.txt", 0, "090307.txt"},
        {"C:\\my.dir\\noext", 1, "noext"},
        {"C:\\my.dir\\noext", 0, "090307"},
        {"C:\\my.dir/mixed\\a.b.c", 1, "a.b.c"},
        {"C:\\my.dir/mixed\\a.b.c", 0, "090307.c"},
        {"C:\\out\\trailing.", 1, "trailing."},
        {"C:\\out\\trailing.", 0, "090307."},
        {"D:plain.doc", 1, "plain.doc"},
        {"plain.doc", 0, "090307.doc"},
        {"\\\\server\\share\\x.dat", 1, "x.dat"},
        {"C:\\out\\", 1, nullptr},
        {"C:\\out\\bad\rname.txt", 1, nullptr},
        {"C:\\out\\bad.tx\n", 0, nullptr},
    };
    for (const NameCase& c : cases) {
        // Filled beforehand so that a refusal has to empty the buffer; an untouched one would
        // still read "stale".
        char out[81] = "stale";
        int ok = BuildRemoteName(c.path, c.byName, 9, 3, 7, out, sizeof out);
        if (c.expected) {
            EXPECT_EQ(ok, 1) << c.path;
            EXPECT_STREQ(out, c.expected) << c.path;
        } else {
            EXPECT_EQ(ok, 0) << c.path;
            EXPECT_STREQ(out, "") << c.path;
        }
    }
}

TEST(TransferRules, RemoteNameHourRangeAndFit)
{
    char out[81];
    ASSERT_EQ(BuildRemoteName("C:\\a\\report.txt", 0, 23, 59, 59, out, sizeof out), 1);
    EXPECT_STREQ(out, "235959.txt");
    ASSERT_EQ(BuildRemoteName("C:\\a\\report.txt", 0, 0, 0, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "000000.txt");

    // A name that does not fit is refused, never cut to another name.
    std::string longName = "C:\\a\\" + std::string(90, 'n') + ".txt";
    EXPECT_EQ(BuildRemoteName(longName.c_str(), 1, 9, 3, 7, out, sizeof out), 0);
    // The name has 94 characters and needs 95 bytes with its terminator: too many for 81, fine for
    // 512.
    char big[512];
    ASSERT_EQ(BuildRemoteName(longName.c_str(), 1, 9, 3, 7, big, sizeof big), 1);
    EXPECT_EQ(std::string(big), std::string(90, 'n') + ".txt");
    // Exactly filling the buffer fits.
    char five[6];
    EXPECT_EQ(BuildRemoteName("x\\ab.cd", 1, 0, 0, 0, five, sizeof five), 1);
    EXPECT_STREQ(five, "ab.cd");
    // Six characters need seven bytes, one more than the buffer has.
    EXPECT_EQ(BuildRemoteName("x\\ab.cde", 1, 0, 0, 0, five, sizeof five), 0);
}

TEST(TransferRules, SplitLikeTheRunTime)
{
    PathParts p;
    // Only the last dot starts the extension. The directory keeps its outer separators and the
    // extension its dot, so the four parts joined give the path back.
    ASSERT_EQ(SplitLocalPath("C:\\my.dir/sub\\file.tar.gz", &p), 1);
    EXPECT_STREQ(p.drive, "C:");
    EXPECT_STREQ(p.dir, "\\my.dir/sub\\");
    EXPECT_STREQ(p.name, "file.tar");
    EXPECT_STREQ(p.ext, ".gz");

    ASSERT_EQ(SplitLocalPath("name", &p), 1);
    EXPECT_STREQ(p.drive, "");
    EXPECT_STREQ(p.dir, "");
    EXPECT_STREQ(p.name, "name");
    EXPECT_STREQ(p.ext, "");

    // The only dot comes first, so the whole file name counts as extension and the name part is
    // empty.
    ASSERT_EQ(SplitLocalPath("C:\\dir\\.profile", &p), 1);
    EXPECT_STREQ(p.name, "");
    EXPECT_STREQ(p.ext, ".profile");

    // A directory longer than its part is cut and says so.
    std::string deep = "C:\\" + std::string(600, 'd') + "\\f.txt";
    // The parts after the cut one must still be filled in, although the result is 0.
    EXPECT_EQ(SplitLocalPath(deep.c_str(), &p), 0);
    EXPECT_EQ(std::string(p.dir).size(), sizeof p.dir - 1);
    EXPECT_STREQ(p.name, "f");
}

TEST(TransferRules, ListLineTrimming)
{
    // Trimming works from the end and takes blanks and control characters; leading blanks stay.
    // Byte 0xE9 is negative where char is signed, so a signed comparison with a blank would
    // wrongly strip it.
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\a.txt\n", "C:\\a.txt"},
        {"C:\\a.txt\r\n", "C:\\a.txt"},
        {"C:\\a.txt \t \r\n", "C:\\a.txt"},
        {"   C:\\lead.txt  \n", "   C:\\lead.txt"},
        {"\n", ""},
        {"\r\n", ""},
        {" \t \t\r\n", ""},
        {"", ""},
        {"C:\\in side.txt", "C:\\in side.txt"},
        {"C:\\caf\xe9\n", "C:\\caf\xe9"},          // high characters are not blanks
        {"C:\\x\x01\x1f\n", "C:\\x"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The trim works in place, so each literal is copied into a writable buffer first.
        snprintf(buf, sizeof buf, "%s", c.in);
        TrimListLine(buf);
        EXPECT_STREQ(buf, c.out) << "input: " << c.in;
    }
}

TEST(TransferRules, PercentIsExactWithoutOverflow)
{
    // Fractions are dropped: 1024 of 3000 is 34.13 and gives 34. A total of 0 gives 0. In 32 bits
    // 42949673 * 100 would wrap to 4 and yield 0 instead of 100; the rows near ~0ull guard against
    // the same wrap in 64 bits.
    struct Case { uint64_t done, total; uint32_t percent; } cases[] = {
        {0, 3000, 0}, {1024, 3000, 34}, {2048, 3000, 68}, {3000, 3000, 100},
        {0, 0, 0},
        // done * 100 overflows 32 bits from 42949673 on.
        {42949673u, 42949673u, 100},
        {0xFFFFFC00u, 0xFFFFFFFFu, 99},
        {0x7FFFFFFFu, 0xFFFFFFFFu, 49},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {0x80000000u, 0xFFFFFFFEu, 50},
        // Files past 4 GiB.
        {0x100000000ull, 0x200000000ull, 50},
        {5153960755ull, 5153960755ull, 100},
        {~0ull / 2, ~0ull, 49},
        {~0ull, ~0ull, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(TransferRules, RefreshEvery500msAndAfterWrap)
{
    // In the last row 255 ms have passed, yet last + 500 would wrap to 244 and make a refresh look
    // due, so that sum must not be compared in 32 bits.
    struct Case { uint32_t last, now; int due; uint32_t lastAfter; } cases[] = {
        {0, 501, 1, 501},           // first block of a transfer: last is 0
        {0, 500, 0, 0},
        {1000, 1500, 0, 1000},      // exactly 500 is not enough
        {1000, 1501, 1, 1501},
        {1000, 1000, 0, 1000},
        {5000, 100, 1, 15000},      // wrapped: taken as last + 10000
        {0xFFFFFF00u, 0x10u, 1, 0xFFFFFF00u + 10000u},   // wrap of last + 10000 itself
        {0xFFFFFF00u, 0xFFFFFFFFu, 0, 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        // A copy, because the call moves it on when a refresh is due; otherwise it must stay as it
        // was.
        uint32_t last = c.last;
        EXPECT_EQ(ProgressRefreshDue(c.now, &last), c.due) << c.last << " -> " << c.now;
        EXPECT_EQ(last, c.lastAfter) << c.last << " -> " << c.now;
    }
}

// Final replies as servers send them, and one longer than any buffer of the
// program (its code sits on the last of many lines).
TEST(TransferRules, FinalReplyCodes)
{
    std::string longReply;
    for (int i = 0; i < 200; ++i) longReply += "550-" + std::string(60, 'x') + "\r\n";
    longReply += "550 Disk quota exceeded.\r\n";
    std::string longGood = "226-" + std::string(5000, 'y') + "\r\n226 Done.";
    // The code comes from a line with exactly three digits followed by a blank or the line's end.
    // A dash marks a reply that goes on, so 226- alone gives 0. A bare \n also ends a line.
    struct Case { std::string reply; int code; } cases[] = {
        {"226 Transfer complete.", 226},
        {"226 Transfer complete.\r\n", 226},
        {"250", 250},
        {"250\r\n", 250},
        {"226-Statistics\r\n226-more\r\n226 Done.\r\n", 226},
        {"452 Disk full.", 452},
        {"150 still working", 150},
        {"125 Data connection already open.", 125},
        {longReply, 550},
        {longGood, 226},
        {"226-never ended\r\n", 0},
        {"garbage", 0},
        {"2266 too many digits", 0},
        {"22 short", 0},
        {"", 0},
        {"\r\n", 0},
        {"x\n226 Done.", 226},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinalReplyCode(c.reply.data(), c.reply.size()), c.code) << c.reply.substr(0, 40);
    EXPECT_EQ(FinalReplyCode(nullptr, 0), 0);
    // Only `length` characters count, not what follows them.
    EXPECT_EQ(FinalReplyCode("226 Done.\n550 later", 9), 226);
}

} // namespace
