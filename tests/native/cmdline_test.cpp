/*
 * Feeds literal command lines to the parser and its helpers and compares what comes back with
 * tables written by hand. Parse hands one line to ParseCommandLineText with buffers that already
 * hold old values, so a row can tell a field left alone from one that was emptied. The later tests
 * take the helpers one by one: splitting off a word, masking passwords, cutting a long echo into
 * pieces, and reading the remaining words as batch items. Buffers that are too small are tried on
 * the parser, NextWord and the masking, where a cut must be bounded and noticeable to the caller.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/cmdline.h"

namespace {

// The longest command line Windows hands a process, without its terminator.
const int kLongestLine = 32767;

// Holds everything one parse can write. The three texts start as "old-..." so that an absent
// switch (old text kept) differs from a switch without a value (empty text). cuts starts at -1,
// which is not a result the tests expect, and is replaced by the parser's return value.
struct Parsed {
    std::vector<char> commandString;
    int rdocs = 0;
    int unattended = 0;
    int usage = 0;
    // 80 bytes hold 79 characters and the terminator, and 160 hold 159. The expected lengths and
    // the exact-fit rows in EveryCutIsReported depend on these sizes.
    char host[80] = "old-host";
    char password[160] = "old-password";
    char user[80] = "old-user";
    int cuts = -1;
    // The vector is filled with zeros, so words() finds a terminator even where the parser wrote
    // no word.
    explicit Parsed(int size) : commandString(size) {}
    std::string words() const { return std::string(commandString.data()); }
};

// The default size is the longest line plus its terminator, so a command string can only be cut in
// a test that passes a smaller size.
Parsed Parse(const std::string& line, int commandStringSize = kLongestLine + 1)
{
    Parsed p(commandStringSize);
    // The initialiser goes by position: each buffer is followed by its size, with the three
    // counters in between. host, password and user have the same types, so a changed field order
    // in CommandLineTargets would still compile and fill the wrong ones.
    CommandLineTargets t{p.commandString.data(), commandStringSize, &p.rdocs, &p.unattended,
                         &p.usage, p.host, sizeof p.host, p.password, sizeof p.password,
                         p.user, sizeof p.user};
    p.cuts = ParseCommandLineText(line.c_str(), t);
    return p;
}

// There are no columns for unattended, usage and cuts, because no row here uses those switches or
// overfills a buffer; the loop expects 0 for all three.
struct ParseCase {
    const char* line;
    const char* commandString;
    int rdocs;
    const char* host;
    const char* password;
    const char* user;
};

// A switch counts only where a token starts. "-D" takes two characters and lets another switch
// follow directly, so "-D-Hhost x" sets both, while a value runs to the next blank, so
// "-Hfoo-Pbar" is one host. "-H name" therefore empties the host and leaves "name" as a word. Runs
// of blanks shrink to one, and a single blank at the end is dropped: "a b " gives "a b", but "a b
// " gives "a b ".
const ParseCase kCases[] = {
    {"", "", 0, "old-host", "old-password", "old-user"},
    {"-d", "", 1, "old-host", "old-password", "old-user"},
    {"-D", "", 1, "old-host", "old-password", "old-user"},
    {"-Ujoe list.txt", "list.txt", 0, "old-host", "old-password", "joe"},
    {"-uJoe -hServer -pSecret a b", "a b", 0, "Server", "Secret", "Joe"},
    {"-H name", "name", 0, "", "old-password", "old-user"},
    {"a -H", "a", 0, "", "old-password", "old-user"},
    {"a -P", "a", 0, "old-host", "", "old-user"},
    {"a -U", "a", 0, "old-host", "old-password", ""},
    {"a -", "a -", 0, "old-host", "old-password", "old-user"},
    {"-Dfile.lst", "file.lst", 1, "old-host", "old-password", "old-user"},
    {"-D-Hhost x", "x", 1, "host", "old-password", "old-user"},
    {"a-Hb", "a-Hb", 0, "old-host", "old-password", "old-user"},
    {"   a", "a", 0, "old-host", "old-password", "old-user"},
    {"a   b", "a b", 0, "old-host", "old-password", "old-user"},
    {"a b ", "a b", 0, "old-host", "old-password", "old-user"},
    {"a b  ", "a b ", 0, "old-host", "old-password", "old-user"},
    {"a b     ", "a b ", 0, "old-host", "old-password", "old-user"},
    {"-S  file", "-S file", 0, "old-host", "old-password", "old-user"},
    {"-S a -R b -M c -C -x", "-S a -R b -M c -C -x", 0, "old-host", "old-password", "old-user"},
    {"\"a b\"", "\"a b\"", 0, "old-host", "old-password", "old-user"},
    {"a\tb c", "a\tb c", 0, "old-host", "old-password", "old-user"},
    {"-Ha -Hb", "", 0, "b", "old-password", "old-user"},
    {"-Hfoo-Pbar", "", 0, "foo-Pbar", "old-password", "old-user"},
    {"x -P  y", "x y", 0, "old-host", "", "old-user"},
};

TEST(ParseCommandLine, Table)
{
    for (const ParseCase& c : kCases) {
        // The brackets make leading and trailing blanks visible when a row fails.
        SCOPED_TRACE(std::string("line: [") + c.line + "]");
        Parsed p = Parse(c.line);
        EXPECT_EQ(p.words(), c.commandString);
        EXPECT_EQ(p.rdocs, c.rdocs);
        EXPECT_STREQ(p.host, c.host);
        EXPECT_STREQ(p.password, c.password);
        EXPECT_STREQ(p.user, c.user);
        EXPECT_EQ(p.unattended, 0);
        EXPECT_EQ(p.usage, 0);
        EXPECT_EQ(p.cuts, 0);
    }
}

// -Q and the usage switches are start-up switches like -D: taken out where a
// token starts, case-insensitive, nothing after them consumed.
TEST(ParseCommandLine, UnattendedAndUsageSwitches)
{
    // Only the words and the three counters are compared. In the last row the password becomes
    // "p-Q", which shows here just as an unattended count of 0.
    struct { const char* line; const char* words; int unattended; int usage; int rdocs; } cases[] = {
        {"-Q -S a", "-S a", 1, 0, 0},
        {"-q list.txt", "list.txt", 1, 0, 0},
        {"-Qlist.txt", "list.txt", 1, 0, 0},
        {"-D-Q x", "x", 1, 0, 1},
        {"a-Q", "a-Q", 0, 0, 0},
        {"-?", "", 0, 1, 0},
        {"/?", "", 0, 1, 0},
        {"-Q /? -S a", "-S a", 1, 1, 0},
        {"a/? b", "a/? b", 0, 0, 0},
        {"/x", "/x", 0, 0, 0},
        {"-Pp-Q x", "x", 0, 0, 0},   // inside a value: part of the password
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed p = Parse(c.line);
        EXPECT_EQ(p.words(), c.words);
        EXPECT_EQ(p.unattended, c.unattended);
        EXPECT_EQ(p.usage, c.usage);
        EXPECT_EQ(p.rdocs, c.rdocs);
        EXPECT_EQ(p.cuts, 0);
    }
}

// The longest line Windows passes is held whole: every word, in order.
TEST(ParseCommandLine, LongestLineIsHeldWhole)
{
    std::string line;
    while ((int)line.size() + 4 <= kLongestLine) line += "abc ";
    // 8191 times "abc " makes 32764 characters and a further one would pass 32767, so "end" fills
    // the line exactly and the resize below changes nothing. The line also must not end in a
    // blank, which the parser would drop.
    line += "end";
    line.resize(std::min<size_t>(line.size(), kLongestLine));
    Parsed p = Parse(line);
    EXPECT_EQ(p.cuts, 0);
    EXPECT_EQ(p.words(), line);

    // The other extreme is one huge word: "-S " is 3 characters, and 32764 more reach the limit.
    // -S is not a start-up switch, so it stays among the words.
    std::string word(kLongestLine - 3, 'w');
    Parsed q = Parse("-S " + word);
    EXPECT_EQ(q.cuts, 0);
    EXPECT_EQ(q.words(), "-S " + word);
}

// What does not fit is cut to the buffer, and the result says which buffer:
// the caller must not use a cut value as if it were the one given.
TEST(ParseCommandLine, EveryCutIsReported)
{
    // 500 characters overfill each buffer. The part that does not fit is still consumed with its
    // switch, so "tail" is the only word left. The cuts are bits, one per buffer, and add up.
    std::string longValue(500, 'v');
    Parsed p = Parse("-H" + longValue + " -P" + longValue + " -U" + longValue + " tail");
    EXPECT_EQ(std::string(p.host), std::string(79, 'v'));
    EXPECT_EQ(std::string(p.password), std::string(159, 'v'));
    EXPECT_EQ(std::string(p.user), std::string(79, 'v'));
    EXPECT_EQ(p.words(), "tail");
    EXPECT_EQ(p.cuts, CMDLINE_CUT_HOST | CMDLINE_CUT_PASSWORD | CMDLINE_CUT_USER);

    // The bit describes the value finally kept. A long user followed by "-Ujoe" reports nothing,
    // and the reverse order reports the cut.
    struct { std::string line; int cuts; } cases[] = {
        {"-H" + std::string(79, 'h'), 0},                       // exactly fits
        {"-H" + std::string(80, 'h'), CMDLINE_CUT_HOST},
        {"-P" + std::string(160, 'p'), CMDLINE_CUT_PASSWORD},
        {"-U" + std::string(80, 'u') + " -Ujoe", 0},             // the last one wins
        {"-Ujoe -U" + std::string(80, 'u'), CMDLINE_CUT_USER},
    };
    for (auto& c : cases) {
        Parsed q = Parse(c.line);
        EXPECT_EQ(q.cuts, c.cuts) << c.line.substr(0, 20);
    }

    // A command string buffer smaller than the words: cut, and said so.
    Parsed small = Parse("abc def", 5);
    // Five bytes hold four characters and the terminator, so the blank after "abc" is still there.
    // "abc d" needs exactly six.
    EXPECT_EQ(small.words(), "abc ");
    EXPECT_EQ(small.cuts, CMDLINE_CUT_COMMAND_STRING);
    Parsed fits = Parse("abc d", 6);
    EXPECT_EQ(fits.cuts, 0);
}

// The result points past the blanks that follow the word, so rest starts directly with the next
// word. A tab is an ordinary character here.
TEST(NextWord, Table)
{
    struct { const char* text; const char* word; const char* rest; } cases[] = {
        {"  abc  def", "abc", "def"},
        {"abc", "abc", ""},
        {"", "", ""},
        {"    ", "", ""},
        {"a\tb c", "a\tb", "c"},
    };
    for (auto& c : cases) {
        char word[512];
        const char* rest = NextWord(c.text, word, sizeof word);
        EXPECT_STREQ(word, c.word) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

TEST(NextWord, CutsToBufferSaysSoAndStillSkipsWholeWord)
{
    char word[4];
    // Starts at -1 so that the call has to write it. The last call below must set it back from 1
    // to 0, which shows it is not only written on a cut.
    int cut = -1;
    const char* rest = NextWord("abcdefg next", word, sizeof word, &cut);
    EXPECT_STREQ(word, "abc");
    EXPECT_STREQ(rest, "next");
    EXPECT_EQ(cut, 1);
    // rest points into the literal and not into word, so it can be read while word is overwritten.
    rest = NextWord(rest, word, sizeof word, &cut);
    EXPECT_STREQ(word, "nex");
    EXPECT_EQ(cut, 1);
    NextWord("abc", word, sizeof word, &cut);
    EXPECT_EQ(cut, 0);
}

// The mask is five stars whatever the length of the password, and the case of the switch letter is
// kept. What counts as a password follows the parser: "-D-Phidden" holds one, "-Hfoo-Pbar" and
// "a-Pnot" do not, and "-P x" has no value to hide.
TEST(MaskPassword, HidesEveryPasswordValue)
{
    struct { const char* line; const char* echo; } cases[] = {
        {"-Psecret list.txt", "-P***** list.txt"},
        {"-psecret -S a", "-p***** -S a"},
        {"-Ujoe -Pabc -Hhost x", "-Ujoe -P***** -Hhost x"},
        {"a-Pnot x", "a-Pnot x"},
        {"-D-Phidden x", "-D-P***** x"},
        {"-Hfoo-Pbar", "-Hfoo-Pbar"},
        {"-P x", "-P x"},
        {"-Pa -Pb", "-P***** -P*****"},
        {"", ""},
    };
    for (auto& c : cases) {
        char out[256];
        MaskPasswordInCommandLine(c.line, out, sizeof out);
        EXPECT_STREQ(out, c.echo) << c.line;
    }
}

// The result is the length of the whole echo, so that a caller can make room
// for it; a buffer too small is cut, never overrun.
TEST(MaskPassword, TellsTheWholeLengthAndCutsToTheBuffer)
{
    // The echo can be longer than the line: here 313 characters become 316, because "-Pa" grows to
    // "-P*****". Room must be made from the returned length and not from the line's.
    std::string line = std::string(300, 'x') + " -Psecret -Pa";
    const std::string whole = std::string(300, 'x') + " -P***** -P*****";
    char out[64];
    EXPECT_EQ(MaskPasswordInCommandLine(line.c_str(), out, sizeof out), (int)whole.size());
    EXPECT_EQ(std::string(out), std::string(63, 'x'));
    EXPECT_EQ(MaskPasswordInCommandLine(line.c_str(), nullptr, 0), (int)whole.size());
    std::vector<char> room(whole.size() + 1);
    MaskPasswordInCommandLine(line.c_str(), room.data(), (int)room.size());
    EXPECT_EQ(std::string(room.data()), whole);
}

// Long echoes go out in pieces: each at most the longest, ending after a blank
// where one is in reach, and the pieces together are the whole text.
TEST(EchoPieces, SplitAfterBlanksAndKeepEverything)
{
    // The last blank within reach decides, and it goes with the piece: "ab cdef" at 5 looks at "ab
    // cd" and gives 3. In "abcde fg" the blank is the sixth character, out of reach, so the piece
    // is cut at 5.
    struct { const char* text; int longest; int piece; } cases[] = {
        {"", 5, 0},
        {"abc", 5, 3},
        {"abcde", 5, 5},
        {"ab cdef", 5, 3},
        {"abcdefgh", 5, 5},
        {"a b c d", 5, 4},
        {"abcde fg", 5, 5},
    };
    for (auto& c : cases) EXPECT_EQ(EchoPieceLength(c.text, c.longest), c.piece) << c.text;

    std::string text;
    // Every seventh word has 60 characters and cannot fit in a piece of 40, so cuts inside a word
    // are joined again as well.
    for (int i = 0; i < 400; ++i) text += (i % 7 == 0) ? std::string(60, 'w') + " " : "word ";
    std::string joined;
    for (const char* rest = text.c_str(); *rest;) {
        int n = EchoPieceLength(rest, 40);
        // A piece of length 0 would keep this loop going without end, so the test stops here.
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 40);
        joined.append(rest, n);
        rest += n;
    }
    EXPECT_EQ(joined, text);
}

// The batch run's reading of its words: kind, switch letter as written, and
// the file name it takes, item by item.
std::string Walk(const char* text)
{
    // Indexed by item.kind, so the order must match the values of the kinds.
    static const char* const kNames[] = {"list", "send", "receive", "settings", "unknown"};
    std::string out;
    // The blanks after an item are skipped at the end of each turn, so trailing blanks end the
    // walk and do not start another item.
    for (const char* pos = text; *pos;) {
        BatchItem item;
        pos = NextBatchItem(pos, &item);
        if (!out.empty()) out += " | ";
        out += kNames[item.kind];
        if (item.letter) out += std::string(":") + item.letter;
        // The word points into the text and is not terminated there; only wordLength tells where
        // it ends.
        out += "=" + std::string(item.word, item.wordLength);
        while (*pos == ' ') ++pos;
    }
    return out;
}

// -M gives a list item with its letter kept, and -C takes no name, so "-Cjob.lst" is two items.
// Quotes do not hold words together.
TEST(BatchItems, ReadAsTheRunTakesThem)
{
    struct { const char* text; const char* items; } cases[] = {
        {"job.lst", "list=job.lst"},
        {"a.lst b.lst", "list=a.lst | list=b.lst"},
        {"-S a -R b -M c -C", "send:S=a | receive:R=b | list:M=c | settings:C="},
        {"-s a -r b -m c -c", "send:s=a | receive:r=b | list:m=c | settings:c="},
        {"-Sa -Rb", "send:S=a | receive:R=b"},
        {"-S  a", "send:S=a"},
        {"-Cjob.lst", "settings:C= | list=job.lst"},
        {"-C -S a", "settings:C= | send:S=a"},
        {"-S", "send:S="},
        {"-S ", "send:S="},
        {"-X file", "unknown=-X | list=file"},
        {"-Xyz file", "unknown=-Xyz | list=file"},
        {"-", "unknown=-"},
        {"- a", "unknown=- | list=a"},
        {"a\tb", "list=a\tb"},
        {"\"a b\"", "list=\"a | list=b\""},
    };
    for (auto& c : cases) EXPECT_EQ(Walk(c.text), c.items) << c.text;
}

// A bad word anywhere is found before anything runs, and it is the word that
// is named, not the whole line.
TEST(BatchCheck, FindsTheFirstWordTheRunCannotCarryOut)
{
    const std::string longName(40, 'n');
    const std::string tooLong(41, 'n');
    // The table below keeps pointers into these strings, so they have to outlive it.
    const std::string atLimit = "-S " + longName;
    const std::string overLimit = "a.lst -R " + tooLong + " -X";
    // Reading goes from left to right and stops at the first problem, so overLimit reports the
    // long name and not the "-X" after it. A following word that is exactly a switch, as in "-S -R
    // b", means the name is missing, whereas "-Rb" is accepted as a name.
    struct { const char* text; BatchProblem problem; const char* word; char letter; } cases[] = {
        {"", BATCH_GOOD, "", 0},
        {"job.lst -S a -R b -M c -C", BATCH_GOOD, "", 0},
        {"-C", BATCH_GOOD, "", 0},
        {atLimit.c_str(), BATCH_GOOD, "", 0},
        {"-S C:\\Jobs\\cover.txt -X C:\\Jobs\\artwork.dat", BATCH_BAD_SWITCH, "-X", 0},
        {"-x", BATCH_BAD_SWITCH, "-x", 0},
        {"a.lst b.lst -Qlate", BATCH_BAD_SWITCH, "-Qlate", 0},
        {"a.lst -", BATCH_BAD_SWITCH, "-", 0},
        {"-S", BATCH_MISSING_NAME, "", 'S'},
        {"a.lst -r", BATCH_MISSING_NAME, "", 'r'},
        {"-M  ", BATCH_MISSING_NAME, "", 'M'},
        {"-S -R b", BATCH_MISSING_NAME, "-R", 'S'},
        {"-S -c", BATCH_MISSING_NAME, "-c", 'S'},
        {"-S -Rb", BATCH_GOOD, "", 0},
        {overLimit.c_str(), BATCH_NAME_TOO_LONG, tooLong.c_str(), 'R'},
        {"-X -S", BATCH_BAD_SWITCH, "-X", 0},
    };
    for (auto& c : cases) {
        // bad is read in each row, so it must be filled for BATCH_GOOD too, with an empty word and
        // letter 0.
        BatchItem bad;
        EXPECT_EQ(CheckBatchWords(c.text, (int)longName.size(), &bad), c.problem) << c.text;
        EXPECT_EQ(std::string(bad.word, bad.wordLength), c.word) << c.text;
        EXPECT_EQ(bad.letter, c.letter) << c.text;
    }
    // A null text is a run with nothing to do, and the item may be null when only the verdict is
    // wanted.
    EXPECT_EQ(CheckBatchWords(nullptr, 10, nullptr), BATCH_GOOD);
    EXPECT_EQ(CheckBatchWords("-X", 10, nullptr), BATCH_BAD_SWITCH);
}

} // namespace
