// Report line formats, their cutting, the elapsed split and the program-dir rule.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "transcript/report_lines.h"

namespace {

const ReportTime kMorning = {3, 7, 9, 5, 3};     // 7 March, 09:05:03
const ReportTime kEvening = {12, 31, 23, 59, 58};

TEST(ReportLines, FormatsCarryTimeAndText)
{
    char out[kErrorLineSize];
    FormatInfoLine(out, kInfoLineSize, kMorning, "Connecting");
    EXPECT_STREQ(out, "09:05:03 Connecting");
    FormatInfoLine(out, kInfoLineSize, kEvening, "");
    EXPECT_STREQ(out, "23:59:58 ");
    FormatErrorLine(out, sizeof out, kMorning, "Error", "No route");
    EXPECT_STREQ(out, "09:05:03 Error No route");
    FormatErrorLine(out, sizeof out, kMorning, "", "No route");
    EXPECT_STREQ(out, "09:05:03  No route");   // an empty caption leaves two blanks
    FormatLogLine(out, kLogLineSize, kMorning, "09:05:03 Connecting");
    EXPECT_STREQ(out, "03/07 09:05:03 Connecting\n");
    FormatLogLine(out, kLogLineSize, kEvening, "x");
    EXPECT_STREQ(out, "12/31 x\n");
}

TEST(ReportLines, TextIsNeverAFormat)
{
    char out[kErrorLineSize];
    FormatInfoLine(out, kInfoLineSize, kMorning, "100%s done %n %d");
    EXPECT_STREQ(out, "09:05:03 100%s done %n %d");
    FormatErrorLine(out, sizeof out, kMorning, "%s", "%d%%");
    EXPECT_STREQ(out, "09:05:03 %s %d%%");
    FormatLogLine(out, kLogLineSize, kMorning, "%s%s%s");
    EXPECT_STREQ(out, "03/07 %s%s%s\n");
}

TEST(ReportLines, NullTextsCountAsEmpty)
{
    char out[kErrorLineSize];
    FormatInfoLine(out, kInfoLineSize, kMorning, nullptr);
    EXPECT_STREQ(out, "09:05:03 ");
    FormatErrorLine(out, sizeof out, kMorning, nullptr, nullptr);
    EXPECT_STREQ(out, "09:05:03  ");
}

struct CutCase {
    const char* name;
    int which;       // 0 info, 1 error, 2 log
    int outSize;
    size_t expectedLength;
};

TEST(ReportLines, OverLongTextsAreCutToTheirBuffers)
{
    const std::string huge(5000, 'q');
    const CutCase cases[] = {
        {"information line", 0, kInfoLineSize, 255},
        {"error line uses at most 1024 bytes of its buffer", 1, kErrorLineSize, 1023},
        {"error line in a smaller buffer", 1, 100, 99},
        {"log line", 2, kLogLineSize, kLogLineSize - 1},
        {"log line in a tiny buffer", 2, 4, 3},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(kErrorLineSize + 64, '#');   // guard bytes behind the buffer
        int n = 0;
        if (c.which == 0) n = FormatInfoLine(&out[0], c.outSize, kMorning, huge.c_str());
        if (c.which == 1) n = FormatErrorLine(&out[0], c.outSize, kMorning, "Error", huge.c_str());
        if (c.which == 2) n = FormatLogLine(&out[0], c.outSize, kMorning, huge.c_str());
        EXPECT_EQ((size_t)n, c.expectedLength);
        EXPECT_EQ(strlen(out.c_str()), c.expectedLength);
        for (size_t i = c.outSize; i < out.size(); i++) ASSERT_EQ(out[i], '#') << "written past the buffer at " << i;
        if (c.which == 2) EXPECT_EQ(out[n - 1], '\n');   // a cut log line still ends its line
        else EXPECT_EQ(out.substr(0, 9), "09:05:03 ");
    }
}

TEST(ReportLines, ZeroSizedBuffersAreLeftAlone)
{
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatInfoLine(out, 0, kMorning, "x"), 0);
    EXPECT_EQ(FormatErrorLine(out, 0, kMorning, "E", "x"), 0);
    EXPECT_EQ(FormatLogLine(out, 0, kMorning, "x"), 0);
    EXPECT_EQ(ResolveProgramDirPath("C:\\a\\b.exe", "x", out, 0), 0);
    EXPECT_EQ(CopyBounded(out, 0, "x"), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(FormatLogLine(out, 1, kMorning, "x"), 0);
    EXPECT_EQ(out[0], '\0');
}

TEST(ReportLines, CopyBoundedCuts)
{
    char out[8];
    EXPECT_EQ(CopyBounded(out, sizeof out, "abcdefghijk"), 7);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(CopyBounded(out, sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "");
}

TEST(ReportLines, ElapsedSplitsIntoHoursMinutesSeconds)
{
    const struct { long seconds, h, m, s; } cases[] = {
        {3725, 1, 2, 5},
        {59, 0, 0, 59},
        {0, 0, 0, 0},
        {3600, 1, 0, 0},
        {86399, 23, 59, 59},
        {360000, 100, 0, 0},
        {-5, 0, 0, 0},   // a clock set back during the transfer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        ElapsedParts p = SplitElapsed(c.seconds);
        EXPECT_EQ(p.hours, c.h);
        EXPECT_EQ(p.minutes, c.m);
        EXPECT_EQ(p.seconds, c.s);
    }
}

TEST(ReportLines, ProgramDirResolution)
{
    const struct { const char* program; const char* name; const char* expected; } cases[] = {
        {"C:\\tools\\client.exe", "a.log", "C:\\tools\\a.log"},
        {"C:\\tools\\client.exe", "D:\\logs\\a.log", "D:\\logs\\a.log"},
        {"C:\\tools\\client.exe", "sub\\a.log", "sub\\a.log"},
        {"C:\\tools\\client.exe", "logs/a.log", "C:\\tools\\logs/a.log"},   // only a backslash counts
        {"Z:\\work\\build\\bin\\varnel.exe", "varnel.log", "Z:\\work\\build\\bin\\varnel.log"},
        {"client.exe", "a.log", "a.log"},
        {"C:\\", "a.log", "C:\\a.log"},
        {"C:\\tools\\client.exe", "", "C:\\tools\\"},
        {"C:\\tools\\client.exe", nullptr, "C:\\tools\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[kPathSize];
        int n = ResolveProgramDirPath(c.program, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ((size_t)n, strlen(c.expected));
    }
}

TEST(ReportLines, OverLongResolvedPathsAreCut)
{
    const std::string dir = "C:\\" + std::string(300, 'd') + "\\";
    const std::string longName(300, 'n');
    const struct { std::string program, name, expected; } cases[] = {
        {dir + "client.exe", "a.log", dir.substr(0, 255)},
        {"C:\\tools\\client.exe", longName, ("C:\\tools\\" + longName).substr(0, 255)},
        {"C:\\tools\\client.exe", "X:\\" + longName, ("X:\\" + longName).substr(0, 255)},
    };
    for (const auto& c : cases) {
        std::string out(kPathSize + 32, '#');
        int n = ResolveProgramDirPath(c.program.c_str(), c.name.c_str(), &out[0], kPathSize);
        EXPECT_EQ(n, 255);
        EXPECT_EQ(std::string(out.c_str()), c.expected);
        for (size_t i = kPathSize; i < out.size(); i++) ASSERT_EQ(out[i], '#');
    }
}

TEST(ReportLines, LocalTimeIsInRange)
{
    ReportTime t;
    ReadLocalTime(&t);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.hour, 0);
    EXPECT_LE(t.hour, 23);
    EXPECT_GE(t.minute, 0);
    EXPECT_LE(t.minute, 59);
    EXPECT_GE(t.second, 0);
    EXPECT_LE(t.second, 60);
}

} // namespace
