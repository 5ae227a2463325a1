/*
 * Pins down the rules of a file transfer with tables of inputs and expected results, without a
 * server or a socket. The rules cover naming the remote file, trimming list lines, progress,
 * reading the server's replies, judging the outcome, and sizing blocks and waits. The rules meet
 * at the end of a transfer: FinalReplyCode supplies the code, AnnouncedSize or SizeReply the
 * expected size, and JudgeTransfer weighs both against the bytes moved. Each test builds its own
 * inputs and shares no state with the others, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/transfer_rules.h"

namespace {

struct NameCase {
    const char* path;
    // 1 keeps the last component of the path; 0 replaces its base with the time as HHMMSS and
    // keeps only the extension.
    int byName;
    const char* expected;   // nullptr: no usable name
};

TEST(TransferRules, RemoteNames)
{
    // Only a dot after the last separator starts an extension, so "C:\my.dir\noext" becomes plain
    // "090307", while "a.b.c" keeps just ".c". Slash, backslash and the drive colon all end the
    // directory part. Control characters are refused even when they sit in the extension of a
    // time-based name, since a line break would end the FTP command early.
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
        // Filled beforehand, so that a refusal has to empty the buffer and not merely leave it
        // alone.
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
    // Both ends of the 24-hour clock: each field keeps two digits, so midnight gives six zeros and
    // not a shorter name.
    ASSERT_EQ(BuildRemoteName("C:\\a\\report.txt", 0, 23, 59, 59, out, sizeof out), 1);
    EXPECT_STREQ(out, "235959.txt");
    ASSERT_EQ(BuildRemoteName("C:\\a\\report.txt", 0, 0, 0, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "000000.txt");

    // A name that does not fit is refused, never cut to another name.
    std::string longName = "C:\\a\\" + std::string(90, 'n') + ".txt";
    // The name is 94 characters and needs 95 bytes with its terminator: too many for the 81 of
    // out, but not for big, which shows that the buffer and not the length itself is the reason
    // for the refusal.
    EXPECT_EQ(BuildRemoteName(longName.c_str(), 1, 9, 3, 7, out, sizeof out), 0);
    char big[512];
    ASSERT_EQ(BuildRemoteName(longName.c_str(), 1, 9, 3, 7, big, sizeof big), 1);
    EXPECT_EQ(std::string(big), std::string(90, 'n') + ".txt");
    // Exactly filling the buffer fits.
    char five[6];
    // Five characters and the terminator take all six bytes; "ab.cde" below needs a seventh and is
    // refused.
    EXPECT_EQ(BuildRemoteName("x\\ab.cd", 1, 0, 0, 0, five, sizeof five), 1);
    EXPECT_STREQ(five, "ab.cd");
    EXPECT_EQ(BuildRemoteName("x\\ab.cde", 1, 0, 0, 0, five, sizeof five), 0);
}

TEST(TransferRules, SplitLikeTheRunTime)
{
    PathParts p;
    // The directory keeps its separators as written, mixed kinds included, and the extension
    // starts at the last dot, so ".tar" stays with the name.
    ASSERT_EQ(SplitLocalPath("C:\\my.dir/sub\\file.tar.gz", &p), 1);
    EXPECT_STREQ(p.drive, "C:");
    EXPECT_STREQ(p.dir, "\\my.dir/sub\\");
    EXPECT_STREQ(p.name, "file.tar");
    EXPECT_STREQ(p.ext, ".gz");

    // Parts that the path lacks must come back as empty strings; p still holds the previous split,
    // so a part left unwritten would show.
    ASSERT_EQ(SplitLocalPath("name", &p), 1);
    EXPECT_STREQ(p.drive, "");
    EXPECT_STREQ(p.dir, "");
    EXPECT_STREQ(p.name, "name");
    EXPECT_STREQ(p.ext, "");

    // A leading dot counts as the start of the extension, which leaves the name empty.
    ASSERT_EQ(SplitLocalPath("C:\\dir\\.profile", &p), 1);
    EXPECT_STREQ(p.name, "");
    EXPECT_STREQ(p.ext, ".profile");

    // A directory longer than its part is cut and says so.
    std::string deep = "C:\\" + std::string(600, 'd') + "\\f.txt";
    // The directory part is 602 characters with its two separators. The result 0 reports the cut,
    // yet the parts after it are still filled in, and the cut part keeps its terminator.
    EXPECT_EQ(SplitLocalPath(deep.c_str(), &p), 0);
    EXPECT_EQ(std::string(p.dir).size(), sizeof p.dir - 1);
    EXPECT_STREQ(p.name, "f");
}

TEST(TransferRules, ListLineTrimming)
{
    // Only the end is trimmed: leading and inner blanks belong to the path. Control characters at
    // the end go as well. The 0xE9 case matters where char is signed: the value is negative there,
    // and a plain comparison with ' ' would trim it.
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
        // TrimListLine shortens the text in place, so it needs a writable copy of the literal.
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.in);
        TrimListLine(buf);
        EXPECT_STREQ(buf, c.out) << "input: " << c.in;
    }
}

TEST(TransferRules, PercentIsExactWithoutOverflow)
{
    // Percentages are rounded down: 1024 of 3000 is 34.1 and gives 34, and 100 appears only when
    // done equals total. A total of 0 gives 0 instead of a division by zero. In 32 bits, 42949673
    // * 100 would wrap to 4 and show 0 percent.
    struct Case { uint32_t done, total, percent; } cases[] = {
        {0, 3000, 0}, {1024, 3000, 34}, {2048, 3000, 68}, {3000, 3000, 100},
        {0, 0, 0},
        // done * 100 overflows 32 bits from 42949673 on.
        {42949673u, 42949673u, 100},
        {0xFFFFFC00u, 0xFFFFFFFFu, 99},
        {0x7FFFFFFFu, 0xFFFFFFFFu, 49},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {0x80000000u, 0xFFFFFFFEu, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(TransferRules, RefreshEvery500msAndAfterWrap)
{
    // A refresh moves last to now; otherwise last must stay, or short steps would never add up to
    // the interval. In the final row last + 500 would wrap to 244, and comparing now with that sum
    // would wrongly call a refresh due after 255 ms.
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
        // The function updates the time through the pointer, so each case works on its own copy.
        uint32_t last = c.last;
        EXPECT_EQ(ProgressRefreshDue(c.now, &last), c.due) << c.last << " -> " << c.now;
        EXPECT_EQ(last, c.lastAfter) << c.last << " -> " << c.now;
    }
}

// Final replies as servers send them, and one longer than any buffer of the
// program (its code sits on the last of many lines).
TEST(TransferRules, FinalReplyCodes)
{
    // The 200 continuation lines come to 13,200 characters before the line that counts.
    std::string longReply;
    for (int i = 0; i < 200; ++i) longReply += "550-" + std::string(60, 'x') + "\r\n";
    longReply += "550 Disk quota exceeded.\r\n";
    std::string longGood = "226-" + std::string(5000, 'y') + "\r\n226 Done.";
    // A code counts when exactly three digits start a line and no '-' follows; the line may end
    // right after them. Continuation lines alone give 0, as does text without a code. Preliminary
    // codes such as 150 are returned as they are: turning them down is left to JudgeTransfer.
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
    // A null pointer is accepted together with length 0 and reads as no reply.
    EXPECT_EQ(FinalReplyCode(nullptr, 0), 0);
    // Only `length` characters count, not what follows them.
    EXPECT_EQ(FinalReplyCode("226 Done.\n550 later", 9), 226);
}

TEST(TransferRules, SizesNamedByTheServer)
{
    // One function type lets both readers share the table, though each looks for its own reply
    // format.
    typedef int (*Reader)(const char*, size_t, uint32_t*);
    const Reader opening = AnnouncedSize, size = SizeReply;
    // The largest 32-bit size is accepted and one more is refused, since 4294967296 would wrap to
    // 0 and pass for an empty file. A bracket that holds no byte count is skipped, so "(12 octets)
    // (34 bytes)" gives 34. The 213 reply allows nothing but a line end after its number.
    struct Case { Reader read; const char* reply; int found; uint32_t size; } cases[] = {
        {opening, "150 Opening BINARY mode data connection for a.bin (300000 bytes).", 1, 300000},
        {opening, "150 Opening data connection (0 bytes)", 1, 0},
        {opening, "150 (4294967295 bytes)", 1, 0xFFFFFFFFu},
        {opening, "150 (4294967296 bytes)", 0, 0},
        {opening, "150 File status okay. About to open data connection.", 0, 0},
        {opening, "150 (12 octets) (34 bytes)", 1, 34},
        {opening, "150 ( bytes)", 0, 0},
        {opening, "150 (12 bytes", 0, 0},
        {size, "213 300000", 1, 300000},
        {size, "213 300000\r\n", 1, 300000},
        {size, "213 0", 1, 0},
        {size, "213 4294967296", 0, 0},
        {size, "213 12 bytes", 0, 0},
        {size, "213 ", 0, 0},
        {size, "550 SIZE not allowed in ASCII mode.", 0, 0},
        {size, "213-Status\r\n213 77", 1, 77},
    };
    for (const Case& c : cases) {
        // An arbitrary mark: when no size is found, the caller's variable must keep its old value.
        uint32_t got = 7;
        EXPECT_EQ(c.read(c.reply, strlen(c.reply), &got), c.found) << c.reply;
        EXPECT_EQ(got, c.found ? c.size : 7u) << c.reply;
    }
}

TEST(TransferRules, OnlyAPositiveFinalReplyAndTheWholeSizeMakeASuccess)
{
    // The code is judged before the size: 426 with short data is a refusal, not a mismatch. The
    // sized flag separates an unknown size from an announced 0, so 4096 bytes without a size are
    // complete. Codes outside 200 to 599, and 3xx codes, do not count as a final reply.
    struct Case { int code; int sized; uint32_t announced, moved; TransferVerdict verdict; } cases[] = {
        {226, 0, 0, 4096, TRANSFER_COMPLETE},
        {250, 1, 300000, 300000, TRANSFER_COMPLETE},
        {226, 1, 300000, 4096, TRANSFER_SIZE_MISMATCH},     // short data, then 226
        {226, 1, 100, 200, TRANSFER_SIZE_MISMATCH},
        {226, 1, 0, 0, TRANSFER_COMPLETE},
        {426, 1, 300000, 4096, TRANSFER_REFUSED},
        {452, 0, 0, 0, TRANSFER_REFUSED},
        {550, 0, 0, 0, TRANSFER_REFUSED},
        {150, 0, 0, 10, TRANSFER_NO_FINAL_REPLY},          // "150 still working"
        {125, 0, 0, 10, TRANSFER_NO_FINAL_REPLY},          // the opening reply: none came
        {331, 0, 0, 10, TRANSFER_NO_FINAL_REPLY},
        {0, 0, 0, 10, TRANSFER_NO_FINAL_REPLY},            // garbage
        {600, 0, 0, 10, TRANSFER_NO_FINAL_REPLY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeTransfer(c.code, c.sized, c.announced, c.moved), c.verdict)
            << c.code << " " << c.announced << "/" << c.moved;
}

} // namespace

// ------------------------------------------------------------ block sizes

TEST(BlockSize, FollowsTheMeasuredRate)
{
    // The target is what the line moves in a twentieth of a second, rounded down to a power of
    // two. 16384 bytes in 163840 us are 100,000 bytes a second, so 5000 bytes, so 4096. Growth is
    // limited to doubling per block, while shrinking takes effect at once. Below 2000 us the time
    // is not used as a measure.
    struct Case { uint32_t current, bytes, us, next; const char* what; } cases[] = {
        {1024, 1024, 100, 2048, "too quick to measure: doubles"},
        {1024, 1024, 1999, 2048, "just below measurable"},
        {1024 * 1024, 1024 * 1024, 100, 1024 * 1024, "never past the largest"},
        {512 * 1024, 512 * 1024, 1000, 1024 * 1024, "a fast line reaches the largest"},
        {1024, 1024, 204800, 1024, "dial-up, 5 KB/s: the smallest"},
        {1024, 0, 1000000, 1024, "nothing moved: unchanged"},
        {1024, 1024, 10240, 2048, "100 KB/s: 5 KB would do, at most twice"},
        {16384, 16384, 163840, 4096, "100 KB/s after a big block: down to 4 KiB at once"},
        {65536, 65536, 6553, 262144 / 2, "10 MB/s: 500 KB ideal, twice 64 KiB"},
        {262144, 262144, 26214, 262144, "10 MB/s: 500 KB ideal, the power of two below"},
        {4096, 4096, 0xFFFFFFFFu, 1024, "a block that took forever"},
        {0, 1024, 100, 2048, "a size below the smallest counts as the smallest"},
        {0x80000000u, 1024, 100, 1024 * 1024, "a size above the largest counts as the largest"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextBlockSize(c.current, c.bytes, c.us), c.next) << c.what;
}

TEST(BlockSize, UnsentBytesFollowTheRateTheLineShowed)
{
    const uint32_t first = UNSENT_BYTES_FIRST;
    // The bound is a tenth of a second's data. Bytes up to the current bound are left out of the
    // rate, as they may still be waiting unsent: 131072 + 1000000 bytes in one second count as
    // 1,000,000, giving 100000. Measuring starts at 200 ms, or earlier once 1 MiB beyond the bound
    // has moved.
    struct Case { uint32_t current, done; uint64_t us; uint32_t bound; const char* what; } cases[] = {
        {first, 1024 * 1024, 1000, first, "too early to tell"},
        {65536, 1024 * 1024, 199999, 65536, "too early keeps any bound"},
        {first, 16 * 1024 + 1000, 200000, first, "dial-up, 5 KB/s: the smallest"},
        {first, 16 * 1024 + 100000, 1000000, first, "100 KB/s: 10 KB, the smallest"},
        {first, 16 * 1024 + 1000000, 1000000, 2 * first, "1 MB/s: 100 KB, at most twice"},
        {131072, 131072 + 1000000, 1000000, 100000, "1 MB/s: a tenth of a second"},
        {2 * 1024 * 1024, 400u * 1024 * 1024, 1000000, UNSENT_BYTES_MAX, "400 MB/s: the largest"},
        {first, first, 5000000, first, "nothing beyond the bound: the smallest"},
        {65536, 1000, 5000000, first, "fewer bytes than the bound"},
        {first, 0xFFFFFFFFu, 0x1000000000ull, first, "hours of a 4 GB file: no overflow"},
        {first, first + 1024 * 1024, 20000, 2 * first, "50 MB/s: measured after 1 MiB, not 200 ms"},
        {first, first + 1024 * 1024 - 1, 20000, first, "just short of the early measure"},
        {first, first + 1024 * 1024, 0, first, "no time passed: nothing to measure"},
        {2 * 1024 * 1024, 3 * 1024 * 1024 - 1, 1000, 2 * 1024 * 1024, "a carried bound: early only beyond it"},
        {2 * 1024 * 1024, 3 * 1024 * 1024 + 1, 10000, UNSENT_BYTES_MAX, "a carried bound grows on"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnsentBound(c.current, c.done, c.us), c.bound) << c.what;
}

TEST(CancelledClose, WaitsWhatIsLeftOfTheGraceAndNeverLessThanItsFloor)
{
    // The time since the Cancel is taken off the grace, but the wait never drops below the floor.
    // Unsigned subtraction alone would turn 0xFFFFFFFF into CANCEL_GRACE_MS + 1, longer than the
    // whole grace.
    struct Case { uint32_t since, wait; const char* what; } cases[] = {
        {0, CANCEL_GRACE_MS, "the Cancel seen just now: the whole grace"},
        {100, CANCEL_GRACE_MS - 100, "a block that ended soon after it"},
        {CANCEL_GRACE_MS - CANCELLED_CLOSE_MIN_MS, CANCELLED_CLOSE_MIN_MS, "just at the floor"},
        {CANCEL_GRACE_MS - 1, CANCELLED_CLOSE_MIN_MS, "a slow block: the floor, not a millisecond"},
        {CANCEL_GRACE_MS, CANCELLED_CLOSE_MIN_MS, "the grace used up: still the floor"},
        {0xFFFFFFFFu, CANCELLED_CLOSE_MIN_MS, "a tick far off: no wrap to a long wait"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CancelledCloseWaitMs(c.since), c.wait) << c.what;
}
