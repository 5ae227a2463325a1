// The temporary name a send stores under, and the account of a job that a
// run left without all its files.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "ftp/transfer_rules.h"

namespace {

// Bytes 0x81..0x9F and 0xE0..0xFC lead a double-byte character (as in the
// Japanese code page).
int LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

TEST(WholeJob, TempNames)
{
    const std::string n75(75, 'a'), n76(76, 'b'), n200(200, 'c');
    // A double-byte character across the cut at 75: it goes whole.
    const std::string dbcs = std::string(74, 'd') + "\x82\xA0" + "tail.pdf";
    const struct {
        std::string finalName;
        std::string expected;   // empty: no name
    } cases[] = {
        {"order-1017.pdf", "order-1017.pdf.part"},
        {"README", "README.part"},
        {"140509-2.txt", "140509-2.txt.part"},
        {n75, n75 + ".part"},                       // 80 in all: the longest kept whole
        {n76, std::string(75, 'b') + ".part"},      // one more: cut to stay within 80
        {n200, std::string(75, 'c') + ".part"},
        {dbcs, std::string(74, 'd') + ".part"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[512] = "stale";
        int ok = TempStoreName(c.finalName.c_str(), LeadByte, out, sizeof out);
        EXPECT_EQ(ok, c.expected.empty() ? 0 : 1) << c.finalName;
        EXPECT_EQ(std::string(out), c.expected) << c.finalName;
        EXPECT_LE(strlen(out), (size_t)TEMP_NAME_MAX);
    }
    // Without a lead-byte rule a cut falls at 75 bytes.
    char out[512];
    ASSERT_EQ(TempStoreName(dbcs.c_str(), nullptr, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dbcs.substr(0, 75) + ".part");
    // A buffer that cannot hold the name gets none, never a cut one.
    char small[10] = "stale";
    EXPECT_EQ(TempStoreName("order-1017.pdf", LeadByte, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

struct LedgerCase {
    const char* what;
    const char* directory;   // nullptr: no job directory was made
    int whole;
    int incomplete;
};

TEST(WholeJob, LedgerCountsWholeFilesOfTheJobDirectory)
{
    const std::vector<std::string> plan = {"C:\\Jobs\\order-1017.txt", "C:\\Jobs\\missing.pdf", "D:big.dat"};
    const LedgerCase cases[] = {
        {"all whole", "00000011.684", 3, 0},
        {"one of three", "00000011.684", 1, 1},
        {"none", "00000011.684", 0, 1},
        {"no job directory (connect failed, rdocs, Queue 0)", nullptr, 2, 0},
    };
    for (const LedgerCase& c : cases) {
        JobLedger ledger;
        ledger.Plan(plan);
        if (c.directory) ledger.EnterJob(c.directory);
        for (int i = 0; i < c.whole; ++i) ledger.FileWhole();
        EXPECT_EQ(ledger.Incomplete(), c.incomplete) << c.what;
        EXPECT_EQ(ledger.PlannedCount(), plan.size());
        if (!c.directory) continue;
        EXPECT_EQ(ledger.Directory(), c.directory);
        EXPECT_EQ(ledger.WholeCount(), (size_t)c.whole) << c.what;
    }
    JobLedger ledger;
    ledger.Plan(plan);
    ledger.EnterJob("00000011.684");
    ledger.FileWhole();
    EXPECT_EQ(ledger.Names(0, 1), std::vector<std::string>({"order-1017.txt"}));
    EXPECT_EQ(ledger.Names(1, 3), std::vector<std::string>({"missing.pdf", "big.dat"}));
    // The same directory again changes nothing; a new one starts anew.
    ledger.EnterJob("00000011.684");
    EXPECT_EQ(ledger.WholeCount(), 1u);
    ledger.EnterJob("00000012.1f0");
    EXPECT_EQ(ledger.WholeCount(), 0u);
    // More wholes than planned files are not counted.
    for (int i = 0; i < 5; ++i) ledger.FileWhole();
    EXPECT_EQ(ledger.WholeCount(), 3u);
    EXPECT_EQ(ledger.Incomplete(), 0);
    // Without a plan (a menu send) there is no account.
    JobLedger none;
    none.EnterJob("00000013.abc");
    EXPECT_EQ(none.Incomplete(), 0);
    ledger.Clear();
    EXPECT_EQ(ledger.Incomplete(), 0);
    EXPECT_EQ(ledger.Directory(), "");
}

TEST(WholeJob, NamesJoinedWithinTheLine)
{
    const std::vector<std::string> names = {"a.txt", "bb.pdf", "ccc.dat"};
    const struct { size_t longest; const char* text; size_t shown; } cases[] = {
        {100, "a.txt, bb.pdf, ccc.dat", 3},
        {22, "a.txt, bb.pdf, ccc.dat", 3},
        {21, "a.txt, bb.pdf", 2},
        {5, "a.txt", 1},
        {4, "", 0},
    };
    for (const auto& c : cases) {
        size_t shown = 99;
        EXPECT_EQ(JoinNames(names, c.longest, &shown), c.text) << c.longest;
        EXPECT_EQ(shown, c.shown) << c.longest;
    }
    size_t shown = 99;
    EXPECT_EQ(JoinNames(std::vector<std::string>(), 10, &shown), "");
    EXPECT_EQ(shown, 0u);
}

} // namespace
