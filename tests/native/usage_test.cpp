/*
 * Checks the layout of the usage text: rows split at their first tab into switch and meaning,
 * joined by CR LF with none after the last.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "app/usage.h"

namespace {

std::string Table(const std::vector<const char*>& lines, int size = 4096)
{
    std::vector<char> out(size);
    FormatUsageTable(lines.data(), (int)lines.size(), out.data(), size);
    return out.data();
}

// The meanings start in one column, whatever the width of the switch, and
// the lines without a tab stand as they are.
TEST(UsageTable, MeaningsStartInOneColumn)
{
    // The widest switch text has 23 characters, so with two blanks after it each meaning starts at
    // offset 25.
    EXPECT_EQ(Table({"Usage: varnel", "-D\trdocs", "listfile or -M listfile\tsend a list",
                     "-S file\tsend", "Exit code 1: good"}),
              "Usage: varnel\r\n"
              "-D                       rdocs\r\n"
              "listfile or -M listfile  send a list\r\n"
              "-S file                  send\r\n"
              "Exit code 1: good");
    // Only the first tab separates columns; a later one becomes a single blank.
    EXPECT_EQ(Table({"a\tb\tc"}), "a  b c");
    EXPECT_EQ(Table({}), "");
    EXPECT_EQ(Table({"no rows", ""}), "no rows\r\n");
}

TEST(UsageTable, CutToTheBufferAndTellsTheWholeLength)
{
    const std::vector<const char*> lines = {"-D\trdocs", "-Hname\tserver"};
    const std::string whole = Table(lines);
    EXPECT_EQ(whole, "-D      rdocs\r\n-Hname  server");
    char small[6];
    // Five characters and the terminator fit, yet the result is the full 29, so a caller can ask
    // with a null buffer first.
    EXPECT_EQ(FormatUsageTable(lines.data(), 2, small, sizeof small), (int)whole.size());
    EXPECT_STREQ(small, "-D   ");
    EXPECT_EQ(FormatUsageTable(lines.data(), 2, nullptr, 0), (int)whole.size());
}

} // namespace
