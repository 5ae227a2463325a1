// Time names that move on when taken, and how a list file's text is read.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "ftp/transfer_rules.h"

namespace {

TEST(TimeNames, ChoicesPutTheirNumberBeforeTheExtension)
{
    struct Case { const char* path; unsigned n; const char* expected; } cases[] = {
        {"C:\\out\\report.txt", 1, "140509.txt"},
        {"C:\\out\\report.txt", 2, "140509-2.txt"},
        {"C:\\out\\report.txt", 3, "140509-3.txt"},
        {"C:\\out\\report.txt", 100, "140509-100.txt"},
        {"C:\\out\\README", 1, "140509"},
        {"C:\\out\\README", 2, "140509-2"},
        {"C:\\my.dir\\archive.tar.gz", 2, "140509-2.gz"},
        {"C:\\out\\trailing.", 2, "140509-2."},
        {"C:\\out\\report.txt", 0, "140509.txt"},
    };
    for (const auto& c : cases) {
        char out[81] = "stale";
        ASSERT_EQ(NumberedTimeName(c.path, 14, 5, 9, c.n, out, sizeof out), 1) << c.path << " " << c.n;
        EXPECT_STREQ(out, c.expected) << c.path << " " << c.n;
    }
    // The choice that does not fit is refused whole, never cut.
    char fits[13];
    EXPECT_EQ(NumberedTimeName("x\\a.txt", 14, 5, 9, 9, fits, sizeof fits), 1);
    EXPECT_STREQ(fits, "140509-9.txt");
    EXPECT_EQ(NumberedTimeName("x\\a.txt", 14, 5, 9, 10, fits, sizeof fits), 0);
    EXPECT_STREQ(fits, "");
    // Control characters in the extension end an FTP command early.
    EXPECT_EQ(NumberedTimeName("x\\a.t\rxt", 14, 5, 9, 2, fits, sizeof fits), 0);
}

TEST(TimeNames, SizeRepliesSayTakenFreeOrNothing)
{
    struct Case { const char* reply; NameLook look; } cases[] = {
        {"213 300000", NAME_TAKEN},
        {"213 0\r\n", NAME_TAKEN},
        {"213-Status\r\n213 12\r\n", NAME_TAKEN},
        {"550 No such file or directory.", NAME_FREE},
        {"550 Could not get file size.\r\n", NAME_FREE},
        {"502 Command not implemented.", NAME_UNKNOWN},
        {"500 Unknown command.", NAME_UNKNOWN},
        {"504 SIZE not allowed in ASCII mode.", NAME_UNKNOWN},
        {"450 Try later.", NAME_UNKNOWN},
        {"garbage", NAME_UNKNOWN},
        {"", NAME_UNKNOWN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeSizeLook(c.reply, strlen(c.reply)), c.look) << c.reply;
}

// A server folder: names that are there, and the looks the search made.
class FakeFolder : public NameLooker {
public:
    std::set<std::string> taken;
    std::set<std::string> unknown;
    std::string failOn;
    std::vector<std::string> asked;

    NameLook Look(const char* name) override
    {
        asked.push_back(name);
        if (name == failOn) return NAME_LOOK_FAILED;
        if (unknown.count(name)) return NAME_UNKNOWN;
        return taken.count(name) ? NAME_TAKEN : NAME_FREE;
    }
};

TEST(TimeNames, ATakenNameMovesToTheNextFreeOne)
{
    struct Case {
        const char* path;
        std::set<std::string> taken;
        const char* expected;
        std::vector<std::string> asked;
    } cases[] = {
        {"C:\\a\\r.txt", {}, "140509.txt", {"140509.txt"}},
        {"C:\\a\\r.txt", {"140509.txt"}, "140509-2.txt", {"140509.txt", "140509-2.txt"}},
        {"C:\\a\\r.txt", {"140509.txt", "140509-2.txt"}, "140509-3.txt",
         {"140509.txt", "140509-2.txt", "140509-3.txt"}},
        // Another extension's names, or a later choice alone, take nothing.
        {"C:\\a\\r.txt", {"140509.pdf", "140509-2.txt"}, "140509.txt", {"140509.txt"}},
        {"C:\\a\\README", {"140509", "140509.txt"}, "140509-2", {"140509", "140509-2"}},
    };
    for (const auto& c : cases) {
        FakeFolder folder;
        folder.taken = c.taken;
        char out[512];
        unsigned tried = 0;
        ASSERT_EQ(FindFreeTimeName(c.path, 14, 5, 9, &folder, out, sizeof out, &tried), FREE_NAME_FOUND);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(folder.asked, c.asked);
        EXPECT_EQ(tried, c.asked.size());
    }
}

TEST(TimeNames, TheSearchEndsOnAFailureAnUnknownOrTheLastChoice)
{
    char out[512];
    unsigned tried = 0;
    // A server that will not say is not asked on: the name goes as it is.
    FakeFolder silent;
    silent.taken = {"140509.txt"};
    silent.unknown = {"140509-2.txt"};
    EXPECT_EQ(FindFreeTimeName("r.txt", 14, 5, 9, &silent, out, sizeof out, &tried), FREE_NAME_FOUND);
    EXPECT_STREQ(out, "140509-2.txt");

    FakeFolder lost;
    lost.taken = {"140509.txt"};
    lost.failOn = "140509-2.txt";
    EXPECT_EQ(FindFreeTimeName("r.txt", 14, 5, 9, &lost, out, sizeof out, &tried), FREE_NAME_FAILED);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tried, 2u);

    FakeFolder full;
    full.taken.insert("140509.txt");
    for (unsigned n = 2; n <= TIME_NAME_CHOICES; ++n) full.taken.insert("140509-" + std::to_string(n) + ".txt");
    EXPECT_EQ(FindFreeTimeName("r.txt", 14, 5, 9, &full, out, sizeof out, &tried), FREE_NAME_NONE);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tried, (unsigned)TIME_NAME_CHOICES);
    EXPECT_EQ(full.asked.size(), (size_t)TIME_NAME_CHOICES);

    // The next choice would not fit the buffer: no name, never a cut one.
    FakeFolder nine;
    for (unsigned n = 1; n <= 9; ++n) nine.taken.insert(n == 1 ? "140509.txt" : "140509-" + std::to_string(n) + ".txt");
    char small[13];
    EXPECT_EQ(FindFreeTimeName("r.txt", 14, 5, 9, &nine, small, sizeof small, &tried), FREE_NAME_NONE);
    EXPECT_EQ(tried, 9u);

    // A path with no usable name asks nothing.
    FakeFolder none;
    EXPECT_EQ(FindFreeTimeName("C:\\a\\bad.t\nxt", 14, 5, 9, &none, out, sizeof out, &tried), FREE_NAME_NONE);
    EXPECT_EQ(tried, 0u);
    EXPECT_TRUE(none.asked.empty());
}

TEST(SendLockWait, SpreadsAroundItsTimeWithinHalfOfIt)
{
    const uint32_t base = 3000;
    uint32_t lowest = 0xFFFFFFFFu, highest = 0;
    uint64_t sum = 0;
    const uint32_t n = 30001;
    for (uint32_t r = 0; r < n; ++r) {
        uint32_t ms = SpreadWaitMs(base, r * 2654435761u);
        lowest = ms < lowest ? ms : lowest;
        highest = ms > highest ? ms : highest;
        sum += ms;
    }
    EXPECT_GE(lowest, base / 2);
    EXPECT_LE(highest, base + base / 2);
    // The whole range is used, and on average the wait is its time.
    EXPECT_LT(lowest, base / 2 + 10);
    EXPECT_GT(highest, base + base / 2 - 10);
    EXPECT_NEAR((double)sum / n, (double)base, 30.0);
    // The ends exactly, and no overflow for the largest number.
    EXPECT_EQ(SpreadWaitMs(base, 0), base / 2);
    EXPECT_EQ(SpreadWaitMs(base, base), base + base / 2);
    EXPECT_LE(SpreadWaitMs(base, 0xFFFFFFFFu), base + base / 2);
    EXPECT_EQ(SpreadWaitMs(0, 12345), 0u);
}

// ------------------------------------------------------------- list files

TEST(ListText, Utf8IsWellFormedOrNot)
{
    struct Case { const char* bytes; int valid; const char* what; } cases[] = {
        {"C:\\Jobs\\plain.txt", 1, "ASCII"},
        {"\xC3\x9C" "bersicht.pdf", 1, "two bytes"},
        {"\xE2\x82\xAC", 1, "three bytes"},
        {"\xE6\x8A\xA5\xE5\x91\x8A.pdf", 1, "CJK"},
        {"\xF0\x9F\x93\x84", 1, "four bytes"},
        {"\xF4\x8F\xBF\xBF", 1, "the last code point"},
        {"\xEF\xBB\xBF" "a", 1, "a byte order mark"},
        {"\xDC" "bersicht.pdf", 0, "code page 1252"},
        {"caf\xE9", 0, "a lead byte at the end"},
        {"\xC3", 0, "cut short"},
        {"\xE2\x82", 0, "cut short in three"},
        {"\x80" "a", 0, "a stray continuation"},
        {"\xC0\x80", 0, "overlong NUL"},
        {"\xC1\xBF", 0, "overlong two"},
        {"\xE0\x80\xAF", 0, "overlong three"},
        {"\xF0\x8F\xBF\xBF", 0, "overlong four"},
        {"\xED\xA0\x80", 0, "a surrogate"},
        {"\xF4\x90\x80\x80", 0, "beyond U+10FFFF"},
        {"\xF5\x80\x80\x80", 0, "no such lead byte"},
        {"\xC3\x28", 0, "no continuation"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes, strlen(c.bytes)), c.valid) << c.what;
    // A NUL is a character like any other: the length decides.
    EXPECT_EQ(IsValidUtf8("a\0\xC3\x9C", 4), 1);
    EXPECT_EQ(IsValidUtf8("a\0\xC3", 3), 0);
}

TEST(ListText, TheWholeFileDecidesItsEncoding)
{
    struct Case { std::string bytes; ListEncoding encoding; size_t body; const char* what; } cases[] = {
        {"\xEF\xBB\xBF" "C:\\a.txt\n", LIST_UTF8, 3, "a byte order mark, ASCII after it"},
        {"\xEF\xBB\xBF", LIST_UTF8, 3, "a byte order mark alone"},
        {"\xEF\xBB\xBF" "\xDC" "ber\n", LIST_UTF8, 3, "the mark decides, even before bad bytes"},
        {"C:\\\xC3\x9C" "bersicht.pdf\n", LIST_UTF8, 0, "valid with a letter beyond ASCII"},
        {"C:\\a.txt\nC:\\b.txt\n", LIST_CODE_PAGE, 0, "ASCII alone: nothing to tell"},
        {"C:\\\xDC" "bersicht.pdf\n", LIST_CODE_PAGE, 0, "a 1252 letter"},
        {"C:\\\xC3\x9C" "ber.pdf\nC:\\caf\xE9.txt\n", LIST_CODE_PAGE, 0,
         "valid at first, a code page letter later"},
        {"\xEF\xBB", LIST_CODE_PAGE, 0, "two bytes of a mark are no mark"},
        {"", LIST_CODE_PAGE, 0, "empty"},
    };
    for (const auto& c : cases) {
        size_t body = 99;
        EXPECT_EQ(DetectListEncoding(c.bytes.data(), c.bytes.size(), &body), c.encoding) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
    }
}

void Collect(const char* piece, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(piece);
}

// Every name a list text gives, line by line as the program reads it.
std::vector<std::string> NamesOf(const std::string& text)
{
    std::vector<std::string> names;
    size_t pos = 0;
    const char* line = NULL;
    size_t length = 0;
    while (NextListLine(text.data(), text.size(), &pos, &line, &length))
        ForEachListPiece(line, length, Collect, &names);
    return names;
}

TEST(ListText, LinesAndPiecesAsReadingThemLineByLineGives)
{
    std::string a = "C:\\a.txt", b = "C:\\b.txt";
    std::string exact(LIST_PIECE_MAX, 'x');
    std::string longer = std::string(LIST_PIECE_MAX, 'y') + "C:\\rest.txt";
    struct Case { std::string text; std::vector<std::string> names; const char* what; } cases[] = {
        {a + "\n" + b + "\n", {a, b}, "two lines"},
        {a + "\n" + b, {a, b}, "the last line without its end"},
        {"\n\n   \t\n" + a + "  \t\r\n\n", {a}, "blank lines and trailing blanks"},
        {"  " + a + "\n", {"  " + a}, "leading blanks stay"},
        {exact + "\n" + a + "\n", {exact, a}, "a line of exactly one piece"},
        {longer + "\n", {std::string(LIST_PIECE_MAX, 'y'), "C:\\rest.txt"}, "a longer line in pieces"},
        {std::string(LIST_PIECE_MAX, 'z') + std::string(600, ' ') + "\n" + b + "\n",
         {std::string(LIST_PIECE_MAX, 'z'), b}, "a piece of blanks is skipped"},
        {std::string("C:\\cut\0after.txt\n", 17) + b + "\n", {"C:\\cut", b}, "a NUL ends its piece"},
        {"", {}, "empty"},
        {"\n", {}, "one empty line"},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesOf(c.text), c.names) << c.what;
}

TEST(ListText, LinesAreCountedWithTheirEmptyOnes)
{
    std::string text = "one\n\nthree\n";
    size_t pos = 0;
    const char* line = NULL;
    size_t length = 0;
    std::vector<std::string> lines;
    while (NextListLine(text.data(), text.size(), &pos, &line, &length)) lines.push_back(std::string(line, length));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "three"}));
}

} // namespace
