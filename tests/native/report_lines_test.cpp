// Report line formats, their cutting, the elapsed split and the program-dir rule.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "transcript/report_lines.h"

namespace {

// Fields of one digit show the padding to two; kEvening has two digits throughout.
const ReportTime kMorning = {3, 7, 9, 5, 3};     // 7 March, 09:05:03
const ReportTime kEvening = {12, 31, 23, 59, 58};

// Every line NextLogLine makes for one head and text, in order.
std::vector<std::string> LogLinesOf(const char* head, const std::string& text, int outSize = kLogLineSize)
{
    LogLines lines;
    // One start serves the whole loop: lines carries the position in the text from one NextLogLine
    // call to the next.
    StartLogLines(&lines, head, text.c_str());
    std::vector<std::string> out;
    std::string buffer(outSize + 32, '#');   // guard bytes behind the buffer
    for (int n; (n = NextLogLine(&lines, kMorning, &buffer[0], outSize)) > 0;) {
        // The returned length counts the CR LF but not the closing zero.
        EXPECT_EQ((size_t)n, strlen(buffer.c_str()));
        for (size_t i = outSize; i < buffer.size(); i++) EXPECT_EQ(buffer[i], '#') << "written past the buffer";
        out.push_back(buffer.substr(0, n));
        if (out.size() > 100000) break;   // a loop that does not move on
    }
    return out;
}

// The text back from its log lines: the head and the indents taken off.
std::string Rejoined(const std::vector<std::string>& lines, size_t headLength)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        EXPECT_EQ(l.substr(l.size() - 2), "\r\n");
        // The first line loses its date and head, later ones their blanks. The first line must
        // therefore hold the whole head, or the text cannot be put together again.
        size_t from = i == 0 ? headLength : (size_t)kLogIndent;
        if (i > 0) {
            EXPECT_EQ(l.substr(0, kLogIndent), std::string(kLogIndent, ' '));
        }
        text += l.substr(from, l.size() - 2 - from);
    }
    return text;
}

TEST(ReportLines, HeadsCarryTimeAndCaption)
{
    // A null caption adds nothing after the time, while any other caption is followed by one blank
    // of its own.
    const struct { const ReportTime* t; const char* caption; const char* expected; } cases[] = {
        {&kMorning, nullptr, "09:05:03 "},
        {&kEvening, nullptr, "23:59:58 "},
        {&kMorning, "Error", "09:05:03 Error "},
        {&kMorning, "", "09:05:03  "},           // an empty caption leaves two blanks
        {&kMorning, "%s%n", "09:05:03 %s%n "},   // never a format
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[kHeadSize];
        EXPECT_EQ((size_t)FormatReportHead(out, sizeof out, *c.t, c.caption), strlen(c.expected));
        EXPECT_STREQ(out, c.expected);
    }
    // Six bytes hold five characters and the closing zero. The result is the length after the cut,
    // not the length that was wanted.
    char small[6];
    EXPECT_EQ(FormatReportHead(small, sizeof small, kMorning, "Error"), 5);
    EXPECT_STREQ(small, "09:05");
}

struct LogCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(ReportLines, LogLinesCarryDateHeadAndWholeText)
{
    // The date takes 6 characters and this head 9, and continuation lines are indented so that
    // their text stands below the first line's. CR LF counts as one break: "a\r\nb" yields no
    // empty line between the two.
    const LogCase cases[] = {
        {"one line", "Connecting", {"03/07 09:05:03 Connecting\r\n"}},
        {"empty text", "", {"03/07 09:05:03 \r\n"}},
        {"never a format", "100%s done %n %d", {"03/07 09:05:03 100%s done %n %d\r\n"}},
        {"line breaks of the text start continuation lines", "a\r\nb\nc\rd",
         {"03/07 09:05:03 a\r\n", "               b\r\n", "               c\r\n", "               d\r\n"}},
        {"a closing line break makes no empty line", "done\r\n", {"03/07 09:05:03 done\r\n"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogLinesOf("09:05:03 ", c.text), c.lines);
    }
    // A null head and a null text act as empty ones. The date with its blank makes 6 characters
    // and the CR LF 2, hence 8; the second call returns 0 because even an empty text gives exactly
    // one line.
    LogLines nulls;
    StartLogLines(&nulls, nullptr, nullptr);
    char out[kLogLineSize];
    EXPECT_EQ(NextLogLine(&nulls, kEvening, out, sizeof out), 8);
    EXPECT_STREQ(out, "12/31 \r\n");
    EXPECT_EQ(NextLogLine(&nulls, kEvening, out, sizeof out), 0);
}

TEST(ReportLines, LongTextsGoOnOverContinuationLinesWithNothingLost)
{
    std::string huge;
    // The running alphabet makes a lost, doubled or swapped piece visible when the lines are
    // joined again.
    for (int i = 0; i < 5000; i++) huge += char('a' + i % 26);
    const char* head = "09:05:03 Error ";
    // Three bytes of a buffer go to CR, LF and the closing zero, so 100 bytes leave a width of 97
    // and 8 bytes leave 5. A large buffer is limited by kLogLineWidth instead.
    const struct { const char* name; int outSize; size_t width; } cases[] = {
        {"full width", kLogLineSize, kLogLineWidth},
        {"a smaller buffer makes shorter lines", 100, 97},
        {"a buffer that leaves one character after the indent", kLogIndent + 4, kLogIndent + 1},
        {"a buffer smaller than the indent", 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = LogLinesOf(head, huge, c.outSize);
        ASSERT_GT(lines.size(), 1u);
        for (const std::string& l : lines) EXPECT_LE(l.size(), c.width + 2);
        EXPECT_EQ(lines[0].size(), c.width + 2);   // the first line is full
        // The head has 15 characters, and the 9 more are the date's 6, CR LF and the zero. Only
        // above 24 bytes does the first line hold the whole head and at least one character of the
        // text, which Rejoined depends on.
        if (c.outSize > (int)strlen(head) + 9) {
            EXPECT_EQ(lines[0].substr(0, 21), std::string("03/07 ") + head);
            EXPECT_EQ(Rejoined(lines, 6 + strlen(head)), huge);
        }
    }
}

TEST(ReportLines, BuffersTooSmallForALineGetNone)
{
    // The smallest line is one character, CR, LF and the closing zero, so four bytes are the least
    // that work. Below that the result is 0, which also ends a caller's loop.
    for (int size : {0, 1, 2, 3}) {
        SCOPED_TRACE(size);
        char out[4] = {'#', '#', '#', '#'};
        LogLines lines;
        StartLogLines(&lines, "h ", "text");
        EXPECT_EQ(NextLogLine(&lines, kMorning, out, size), 0);
        // With at least one byte the buffer becomes an empty string; with none nothing may be
        // written at all.
        if (size > 0) {
            EXPECT_EQ(out[0], '\0');
        }
        for (int i = size; i < 4; i++) EXPECT_EQ(out[i], '#');
    }
}

TEST(ReportLines, ZeroSizedBuffersAreLeftAlone)
{
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatReportHead(out, 0, kMorning, "E"), 0);
    // A path that does not fit is an error, hence -1, while the two functions that cut their text
    // report 0 characters.
    EXPECT_EQ(ResolveProgramDirPath("C:\\a\\b.exe", "x", out, 0), -1);
    EXPECT_EQ(CopyBounded(out, 0, "x"), 0);
    EXPECT_EQ(out[0], '#');
}

TEST(ReportLines, CopyBoundedCuts)
{
    char out[8];
    // Eight bytes take seven characters and the closing zero, and the result is the number kept.
    EXPECT_EQ(CopyBounded(out, sizeof out, "abcdefghijk"), 7);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(CopyBounded(out, sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "");
}

TEST(ReportLines, ElapsedSplitsIntoHoursMinutesSeconds)
{
    // 3725 is 1 * 3600 + 2 * 60 + 5. Hours are not wrapped at a day, so 360000 seconds are 100
    // hours, and a negative time becomes zero in all three parts.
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
    // A name without a backslash is put behind the program's path up to and including its last
    // backslash; a name with one is used as it stands, even a relative one. A program without a
    // directory adds nothing, and an empty or null name leaves the directory alone.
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

// A path cut to its buffer would name another file: none is made instead.
TEST(ReportLines, OverLongResolvedPathsAreRefused)
{
    const std::string dir = "C:\\" + std::string(300, 'd') + "\\";
    // The name "X:\" plus 300 letters is 303 characters long and must be refused, so this length
    // serves only while kPathSize is at most 303.
    const std::string longName(300, 'n');
    // The 9 is the length of "C:\tools\", which makes the whole path kPathSize - 1 characters and
    // leaves one byte for the closing zero. The cases take the same 9 off again to get the bare
    // name.
    const std::string fits = "C:\\tools\\" + std::string(kPathSize - 1 - 9, 'f');
    const struct { std::string program, name; int length; } cases[] = {
        {dir + "client.exe", "a.log", -1},
        {"C:\\tools\\client.exe", longName, -1},
        {"C:\\tools\\client.exe", "X:\\" + longName, -1},
        {"C:\\tools\\client.exe", fits.substr(9) + "x", -1},   // one character too many
        {"C:\\tools\\client.exe", fits.substr(9), kPathSize - 1},  // exactly the buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string out(kPathSize + 32, '#');
        int n = ResolveProgramDirPath(c.program.c_str(), c.name.c_str(), &out[0], kPathSize);
        EXPECT_EQ(n, c.length);
        // A refusal must also empty the buffer, so that a caller ignoring the -1 finds no half
        // path in it.
        EXPECT_EQ(std::string(out.c_str()), c.length < 0 ? std::string() : fits);
        for (size_t i = kPathSize; i < out.size(); i++) ASSERT_EQ(out[i], '#');
    }
}

// Puts the process in a zone five hours behind UTC for as long as it lives.
class ZoneFiveHoursBehind {
public:
    ZoneFiveHoursBehind()
    {
        const char* tz = getenv("TZ");
        hadZone_ = tz != nullptr;
        // The value is copied because setenv may overwrite or move the string getenv points to.
        if (tz) zone_ = tz;
        // In the POSIX form a positive offset lies west of UTC, so 5 means local time is UTC minus
        // five hours. No summer time rule follows, which keeps the distance the same all year.
        setenv("TZ", "VNL5", 1);
        // Makes the C library read TZ again; a changed variable alone need not reach every
        // conversion function.
        tzset();
    }
    ~ZoneFiveHoursBehind()
    {
        if (hadZone_) setenv("TZ", zone_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string, which the destructor has to restore
    // differently.
    bool hadZone_ = false;
    std::string zone_;
};

// The clock read in the local zone: every field is the UTC reading five
// hours back (not UTC itself, not a month counted from 0).
TEST(ReportLines, LocalTimeIsTheZonesReading)
{
    ZoneFiveHoursBehind zone;
    time_t before = time(nullptr);
    ReportTime t;
    ReadLocalTime(&t);
    time_t after = time(nullptr);
    auto readAt = [&t](time_t when) {
        time_t local = when - 5 * 3600;
        struct tm u;
        gmtime_r(&local, &u);
        return t.month == u.tm_mon + 1 && t.day == u.tm_mday && t.hour == u.tm_hour &&
               t.minute == u.tm_min && t.second == u.tm_sec;
    };
    EXPECT_TRUE(readAt(before) || readAt(after))
        << t.month << "/" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
}

} // namespace
