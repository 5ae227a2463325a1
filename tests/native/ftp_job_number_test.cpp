#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/job_number.h"

namespace {

struct CounterCase {
    std::string file;          // the counter file as the server holds it
    unsigned long read;        // the number a reader takes from it
    const char* counterText;   // what the next client writes back
    bool number;               // whether the file holds a number at all
};

TEST(FtpJobNumber, CounterFileReadIncrementAndWriteBack)
{
    const CounterCase cases[] = {
        {"00000041", 41, "00000042", true},
        {"41", 41, "00000042", true},
        {"00000041\r\n", 41, "00000042", true},
        {"00000041\n", 41, "00000042", true},
        {"0000000099", 99, "00000100", true},
        {"99999999", 99999999, "100000000", true},
        // No digits: a reader must not take these for the counter 0.
        {"", 0, "00000001", false},
        {"garbage", 0, "00000001", false},
        {"\r\n", 0, "00000001", false},
        {"  +", 0, "00000001", false},
        {"+-41", 0, "00000001", false},
        {"0", 0, "00000001", true},
        {"  +41", 41, "00000042", true},
        {" \t\r\n41x7", 41, "00000042", true},
        {"4x", 4, "00000005", true},
        {std::string("12\0" "34", 5), 12, "00000013", true},
        {std::string("\0" "34", 3), 0, "00000001", false},
        // A 32-bit long reads "-1" as -1. The counter is never set back: the
        // last number stays rather than wrapping to 0.
        {"-1", 0xFFFFFFFFul, "4294967295", true},
        {"4294967295", 0xFFFFFFFFul, "4294967295", true},
        {"4294967294", 0xFFFFFFFEul, "4294967295", true},
        {"2147483648", 2147483648ul, "2147483649", true},
        {"4294967296", 0, "00000001", true},
    };
    for (const CounterCase& c : cases) {
        unsigned long n = ReadCounterNumber(c.file.data(), c.file.size());
        EXPECT_EQ(n, c.read) << "file \"" << c.file << "\"";
        unsigned long parsed = 12345;
        EXPECT_EQ(ParseCounterNumber(c.file.data(), c.file.size(), &parsed) == 1, c.number)
            << "file \"" << c.file << "\"";
        EXPECT_EQ(parsed, c.read);
        EXPECT_GE(NextJobNumber(n), n) << "the counter is never set back";
        char text[COUNTER_TEXT_SIZE];
        int len = FormatCounterText(text, sizeof text, NextJobNumber(n));
        EXPECT_STREQ(text, c.counterText) << "file \"" << c.file << "\"";
        EXPECT_EQ(len, (int)strlen(c.counterText));
    }
}

TEST(FtpJobNumber, OnlyTheFirst127BytesAreRead)
{
    // 126 blanks then "7": the digit is within the 127 bytes.
    std::string inside(126, ' ');
    inside += "7";
    inside += std::string(1000 - inside.size(), '9');
    EXPECT_EQ(ReadCounterNumber(inside.data(), inside.size()), 7ul);

    // 127 blanks: the number beyond them is never looked at.
    std::string beyond(127, ' ');
    beyond += "55";
    beyond += std::string(1000 - beyond.size(), ' ');
    EXPECT_EQ(ReadCounterNumber(beyond.data(), beyond.size()), 0ul);

    // A long run of digits stops at byte 127 as well.
    std::string digits(1000, '0');
    digits[125] = '4';
    digits[126] = '2';
    digits[127] = '9';
    EXPECT_EQ(ReadCounterNumber(digits.data(), digits.size()), 42ul);
}

TEST(FtpJobNumber, JobDirectoryNames)
{
    struct Case {
        unsigned long number;
        unsigned long timeLow;
        const char* name;
    } cases[] = {
        {42, 0x1234a3a7ul, "00000042.3a7"},
        {42, 0x00000000ul, "00000042.000"},
        {1, 0xFFFFFFFFul, "00000001.fff"},
        {100000000, 0xABCDE00Ful, "100000000.00f"},
        {0xFFFFFFFFul, 0x00000FFEul, "4294967295.ffe"},   // the longest: 14
    };
    for (const Case& c : cases) {
        char name[JOB_NAME_SIZE];
        int len = FormatJobDirName(name, sizeof name, c.number, c.timeLow);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(len, (int)strlen(c.name));
    }
    char small[6] = "xxxxx";
    FormatJobDirName(small, sizeof small, 42, 0x3a7);
    EXPECT_STREQ(small, "00000");
}

TEST(FtpJobNumber, LocalCounterPathIsBounded)
{
    char out[128];
    ASSERT_EQ(BuildCounterPath(out, sizeof out, "C:\\users\\root\\Temp\\"), 1);
    EXPECT_STREQ(out, "C:\\users\\root\\Temp\\latest.num");

    std::string longest(117, 'd');             // 117 + 10 = 127: still fits
    ASSERT_EQ(BuildCounterPath(out, sizeof out, longest.c_str()), 1);
    EXPECT_EQ(std::string(out), longest + "latest.num");

    std::string tooLong(118, 'd');
    strcpy(out, "stale");
    EXPECT_EQ(BuildCounterPath(out, sizeof out, tooLong.c_str()), 0);
    EXPECT_STREQ(out, "");

    EXPECT_EQ(BuildCounterPath(out, sizeof out, ""), 0);
    EXPECT_EQ(BuildCounterPath(out, 20, "C:\\users\\root\\Temp\\"), 0);
}

TEST(FtpJobNumber, CounterUploadNameIsTheClientsOwn)
{
    char out[COUNTER_UPLOAD_NAME_SIZE];
    ASSERT_EQ(BuildCounterUploadName(out, sizeof out, "00000042.3a7"), 1);
    EXPECT_STREQ(out, "latest.num.00000042.3a7");
    // The longest job directory name fits the room the header gives.
    ASSERT_EQ(BuildCounterUploadName(out, sizeof out, "4294967295.ffe"), 1);
    EXPECT_STREQ(out, "latest.num.4294967295.ffe");
    strcpy(out, "stale");
    EXPECT_EQ(BuildCounterUploadName(out, sizeof out, ""), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(BuildCounterUploadName(out, 23, "00000042.3a7"), 0);
}

} // namespace
