#include <gtest/gtest.h>
#include <string>
#include "app/cmdline.h"

namespace {

struct Parsed {
    char commandString[256];
    int rdocs = 0;
    char host[80] = "old-host";
    char password[160] = "old-password";
    char user[80] = "old-user";
};

Parsed Parse(const std::string& line)
{
    Parsed p;
    CommandLineTargets t{p.commandString, sizeof p.commandString, &p.rdocs,
                         p.host, sizeof p.host, p.password, sizeof p.password,
                         p.user, sizeof p.user};
    ParseCommandLineText(line.c_str(), t);
    return p;
}

struct ParseCase {
    const char* line;
    const char* commandString;
    int rdocs;
    const char* host;
    const char* password;
    const char* user;
};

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
        SCOPED_TRACE(std::string("line: [") + c.line + "]");
        Parsed p = Parse(c.line);
        EXPECT_STREQ(p.commandString, c.commandString);
        EXPECT_EQ(p.rdocs, c.rdocs);
        EXPECT_STREQ(p.host, c.host);
        EXPECT_STREQ(p.password, c.password);
        EXPECT_STREQ(p.user, c.user);
    }
}

TEST(ParseCommandLine, OverLongInputIsCutToBufferSizes)
{
    std::string longWord(1000, 'w');
    std::string longValue(500, 'v');
    Parsed p = Parse("-H" + longValue + " -P" + longValue + " -U" + longValue + " " +
                     longWord + " tail");
    EXPECT_EQ(std::string(p.host), std::string(79, 'v'));
    EXPECT_EQ(std::string(p.password), std::string(159, 'v'));
    EXPECT_EQ(std::string(p.user), std::string(79, 'v'));
    EXPECT_EQ(std::string(p.commandString), std::string(255, 'w'));

    // 64 KiB of short words: the string stops growing at 255 characters.
    std::string many;
    for (int i = 0; i < 16384; ++i) many += "abc ";
    Parsed q = Parse(many);
    EXPECT_EQ(std::string(q.commandString).size(), 255u);
    EXPECT_EQ(std::string(q.commandString).substr(0, 8), "abc abc ");
}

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

TEST(NextWord, CutsToBufferAndStillSkipsWholeWord)
{
    char word[4];
    const char* rest = NextWord("abcdefg next", word, sizeof word);
    EXPECT_STREQ(word, "abc");
    EXPECT_STREQ(rest, "next");
}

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

TEST(MaskPassword, LongLineIsCutNotOverflowed)
{
    std::string line = std::string(300, 'x') + " -Psecret";
    char out[64];
    MaskPasswordInCommandLine(line.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(63, 'x'));
}

} // namespace
