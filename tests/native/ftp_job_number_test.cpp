#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "ftp/job_number.h"

namespace {

struct CounterCase {
    std::string file;          // the counter file as the server holds it
    unsigned long read;        // the number a reader takes from it
    const char* counterText;   // what the next client writes back
};

TEST(FtpJobNumber, CounterFileReadIncrementAndWriteBack)
{
    const CounterCase cases[] = {
        {"00000041", 41, "00000042"},
        {"41", 41, "00000042"},
        {"00000041\r\n", 41, "00000042"},
        {"00000041\n", 41, "00000042"},
        {"0000000099", 99, "00000100"},
        {"99999999", 99999999, "100000000"},
        {"", 0, "00000001"},
        {"garbage", 0, "00000001"},
        {"\r\n", 0, "00000001"},
        {"  +41", 41, "00000042"},
        {" \t\r\n41x7", 41, "00000042"},
        {"+-41", 0, "00000001"},
        {"4x", 4, "00000005"},
        {std::string("12\0" "34", 5), 12, "00000013"},
        // A 32-bit long reads "-1" as -1; the 32-bit unsigned increment then
        // wraps to 0, as it does after 4294967295.
        {"-1", 0xFFFFFFFFul, "00000000"},
        {"4294967295", 0xFFFFFFFFul, "00000000"},
        {"2147483648", 2147483648ul, "2147483649"},
        {"4294967296", 0, "00000001"},
    };
    for (const CounterCase& c : cases) {
        unsigned long n = ReadCounterNumber(c.file.data(), c.file.size());
        EXPECT_EQ(n, c.read) << "file \"" << c.file << "\"";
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

TEST(FtpJobNumber, ProxyString)
{
    struct Case {
        const char* host;
        const char* port;
        const char* proxy;
    } cases[] = {
        {"proxy.example", "8080", "proxy.example:8080"},
        {"proxy.example", "", "proxy.example"},
        {"", "8080", ""},
        {"", "", ""},
        {"10.0.0.1", "3128", "10.0.0.1:3128"},
    };
    for (const Case& c : cases) {
        char out[162] = "stale";
        BuildProxyString(out, sizeof out, c.host, c.port);
        EXPECT_STREQ(out, c.proxy) << c.host << " / " << c.port;
    }
    // The longest host and port still fit the 162-byte buffer whole.
    std::string host(79, 'h'), port(79, 'p');
    char out[162];
    BuildProxyString(out, sizeof out, host.c_str(), port.c_str());
    EXPECT_EQ(std::string(out), host + ":" + port);
    char small[8];
    BuildProxyString(small, sizeof small, "abcd", "8080");
    EXPECT_STREQ(small, "abcd:80");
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

} // namespace
