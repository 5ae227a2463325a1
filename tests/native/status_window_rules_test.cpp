// The progress bar's position from the bytes moved.
#include <gtest/gtest.h>
#include "app/status_window_rules.h"

#include <string>
#include <vector>

namespace {

TEST(StatusWindowRules, BarPositionFollowsTheBytesMoved)
{
    const struct { uint64_t done, total; int position; } cases[] = {
        {0, 1000, 0},
        {1, 1000, 1},
        {999, 1000, 999},
        {1000, 1000, kProgressBarRange},
        {5, 10, 500},
        {1, 3, 333},                          // rounded down: full only when done
        {0xFFFFFFFEul, 0xFFFFFFFFul, 999},    // near 4 GB: no overflow
        {0x80000000ul, 0xFFFFFFFFul, 500},
        {2415919104ull, 4831838208ull, 500}, // past 4 GiB: counted in full
        {4831838207ull, 4831838208ull, 999},
        {UINT64_MAX - 1, UINT64_MAX, 999},   // no overflow at the very top
        {2000, 1000, kProgressBarRange},      // a file that grew: capped
        {500, 0, 0},                          // size unknown: the bar stays empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(ProgressBarPosition(c.done, c.total), c.position);
    }
}

} // namespace

namespace {

std::string Size(uint64_t bytes)
{
    char out[32];
    FormatByteSize(bytes, out, sizeof out);
    return out;
}

TEST(ProgressFigures, SizesAndRatesInTheirUnits)
{
    const uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    const struct { uint64_t bytes; const char* shown; } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {99 * KiB + 900, "99.9 KB"},
        {99 * KiB + 973, "100 KB"},            // 99.95 rounds up
        {100 * KiB + 40, "100 KB"},            // no decimal from 100 on
        {1023 * KiB + 600, "1.0 MB"},          // 1023.6 KB would show as 1024 KB
        {18897174, "18.0 MB"},
        {209715200, "200 MB"},
        {2 * MiB - 1, "2.0 MB"},
        {5 * GiB + 512 * MiB, "5.5 GB"},
        {1023 * GiB, "1023 GB"},
        {3 * 1024 * GiB, "3.0 TB"},
        {UINT64_MAX, "16777216 TB"},           // the largest count: no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Size(c.bytes), c.shown);
    }
    char rate[32];
    FormatByteRate(2 * MiB - 100 * KiB, rate, sizeof rate);
    EXPECT_STREQ(rate, "1.9 MB/s");
    FormatByteRate(0, rate, sizeof rate);
    EXPECT_STREQ(rate, "0 B/s");
    char small[6];
    FormatByteRate(18897174, small, sizeof small);
    EXPECT_STREQ(small, "18.0 ");   // cut to the buffer
}

TEST(ProgressFigures, TimeLeftRoundedAsAnEstimate)
{
    const struct { uint64_t seconds; const char* shown; } cases[] = {
        {0, "5 s"},
        {1, "5 s"},
        {7, "5 s"},
        {8, "10 s"},
        {57, "55 s"},
        {58, "1 min"},
        {95, "1 min 35 s"},
        {96, "1 min 35 s"},
        {98, "1 min 40 s"},
        {599, "10 min"},
        {600, "10 min"},
        {629, "10 min"},
        {630, "11 min"},
        {3569, "59 min"},
        {3570, "1 h"},
        {3 * 3600 + 20 * 60, "3 h 20 min"},
        {UINT64_MAX, "999 h 59 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        char out[32];
        FormatTimeLeft(c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.shown);
    }
}

// Readings every 500 ms at `perStep` bytes a step, from `start`.
struct Feed {
    RateMeter meter;
    uint32_t now;
    uint64_t done;
    explicit Feed(uint32_t start = 1000) : now(start), done(0) { ResetRateMeter(&meter); }
    void Steps(int n, uint64_t perStep, uint64_t total)
    {
        for (int i = 0; i < n; ++i) {
            AddRateSample(&meter, now, done, total);
            now += 500;
            done += perStep;
        }
    }
    uint64_t Rate() const
    {
        uint64_t r = 0;
        return MeterRate(&meter, &r) ? r : ~0ull;
    }
    uint64_t Left() const
    {
        uint64_t s = 0;
        return MeterSecondsLeft(&meter, &s) ? s : ~0ull;
    }
};

const uint64_t kNone = ~0ull;

TEST(RateMeter, RateOnlyOnceItSpansASecond)
{
    Feed f;
    f.Steps(2, 100000, 10000000);
    EXPECT_EQ(f.Rate(), kNone) << "half a second says nothing yet";
    f.Steps(1, 100000, 10000000);
    EXPECT_EQ(f.Rate(), 200000u);
    EXPECT_EQ(f.Left(), kNone) << "the time left waits for a steady rate";
}

TEST(RateMeter, TimeLeftOnceSteadyThenFollowsTheRate)
{
    Feed f;
    f.Steps(8, 100000, 10000000);   // 200 KB/s for 3.5 s
    EXPECT_EQ(f.Rate(), 200000u);
    // 700000 of 10000000 moved: 9300000 left at 200000 a second.
    EXPECT_EQ(f.Left(), 47u);
    // The line slows to half: the last five seconds decide, and a jump that
    // large hides the time left until the new rate holds.
    f.Steps(1, 50000, 10000000);
    f.Steps(1, 50000, 10000000);
    EXPECT_LT(f.Rate(), 200000u);
    f.Steps(14, 50000, 10000000);
    EXPECT_EQ(f.Rate(), 100000u) << "only the last seconds count";
    ASSERT_NE(f.Left(), kNone);
    EXPECT_EQ(f.Left(), (10000000 - f.done + 50000 + 99999) / 100000);
}

TEST(RateMeter, StalledUnknownSizeAndLargeCounts)
{
    Feed stalled;
    stalled.Steps(10, 0, 5000000);
    EXPECT_EQ(stalled.Rate(), 0u);
    EXPECT_EQ(stalled.Left(), kNone) << "no bytes moving: no time left";

    Feed unknown;
    unknown.Steps(10, 100000, 0);
    EXPECT_EQ(unknown.Rate(), 200000u);
    EXPECT_EQ(unknown.Left(), kNone) << "size unknown: no time left";

    // 64-bit counts past 4 GiB, and a tick that wraps in the middle.
    Feed large(0xFFFFFC00u);
    large.done = 6ull << 30;
    large.Steps(10, 50ull << 20, 8ull << 30);
    EXPECT_EQ(large.Rate(), 100ull << 20);
    EXPECT_EQ(large.Left(), ((8ull << 30) - large.done + (50ull << 20) + (100ull << 20) - 1) / (100ull << 20));
}

TEST(RateMeter, ANewTransferStartsAfresh)
{
    Feed f;
    f.Steps(10, 100000, 10000000);
    ASSERT_NE(f.Left(), kNone);
    // The next file of a list: its count starts again from 0.
    f.done = 0;
    f.Steps(1, 100000, 10000000);
    EXPECT_EQ(f.Rate(), kNone);
    EXPECT_EQ(f.Left(), kNone);
    // Another size with a count that did not go back is another transfer too.
    f.Steps(3, 100000, 10000000);
    ASSERT_NE(f.Rate(), kNone);
    f.Steps(1, 100000, 20000000);
    EXPECT_EQ(f.Rate(), kNone);
}

TEST(ProgressFigures, LineKeepsItsWordsAndDropsFiguresThatDoNotFit)
{
    const char* line = "Sent 18897174 of 209715200 bytes (9%)";
    char out[84];
    ComposeProgressLine(out, sizeof out, line, " \xB7 ", "1.9 MB/s", "about 1 min 35 s left");
    EXPECT_STREQ(out, "Sent 18897174 of 209715200 bytes (9%) \xB7 1.9 MB/s \xB7 about 1 min 35 s left");
    ComposeProgressLine(out, sizeof out, line, ", ", "1.9 MB/s", "");
    EXPECT_STREQ(out, "Sent 18897174 of 209715200 bytes (9%), 1.9 MB/s");
    ComposeProgressLine(out, sizeof out, line, ", ", "", "");
    EXPECT_STREQ(out, line);
    // 50 characters: the rate fits, the time left does not and is left out whole.
    char tight[51];
    ComposeProgressLine(tight, sizeof tight, line, ", ", "1.9 MB/s", "about 1 min 35 s left");
    EXPECT_STREQ(tight, "Sent 18897174 of 209715200 bytes (9%), 1.9 MB/s");
    char tiny[10];
    ComposeProgressLine(tiny, sizeof tiny, line, ", ", "1.9 MB/s", "about 5 s left");
    EXPECT_STREQ(tiny, "Sent 1889");
}

TEST(ProgressFigures, CountsAreBytesOnlyWhereTheLineShowsThem)
{
    const struct { const char* line; uint64_t count; int shown; } cases[] = {
        {"Sent 18897174 of 209715200 bytes (9%)", 209715200, 1},
        {"Sent 18897174 of 209715200 bytes (9%)", 18897174, 1},
        {"Sent 18897174 of 209715200 bytes (9%)", 20971520, 0},   // part of a longer number
        {"Sent 18897174 of 209715200 bytes (9%)", 9715200, 0},
        {"Sent 5368709120 of 6442450944 bytes (83%)", 6291456, 0},   // the bar's KiB steps
        {"Received 77 bytes", 77, 1},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LineShowsCount(c.line, c.count), c.shown) << c.count;
    }
}

// A version resource as the resource compiler writes it: the block header,
// the key in UTF-16, padding, then the fixed file information.
std::vector<unsigned char> VersionBlock(uint32_t ms, uint32_t ls, uint32_t signature = 0xFEEF04BDu)
{
    std::vector<unsigned char> b;
    auto word = [&](unsigned w) { b.push_back((unsigned char)(w & 0xFF)); b.push_back((unsigned char)(w >> 8)); };
    auto dword = [&](uint32_t d) { word(d & 0xFFFF); word(d >> 16); };
    word(0);   // length, set below
    word(52);
    word(0);
    for (const char* k = "VS_VERSION_INFO"; ; ++k) {
        word((unsigned char)*k);
        if (!*k) break;
    }
    while (b.size() % 4) b.push_back(0);
    dword(signature);
    dword(0x00010000);
    dword(ms);
    dword(ls);
    dword(ms);
    dword(ls);
    for (int i = 0; i < 7; ++i) dword(0);
    b[0] = (unsigned char)(b.size() & 0xFF);
    b[1] = (unsigned char)(b.size() >> 8);
    return b;
}

TEST(AboutVersion, ReadFromTheVersionResource)
{
    const struct { uint32_t ms, ls; const char* shown; } cases[] = {
        {(4u << 16) | 25, 0, "4.25"},
        {(4u << 16) | 25, 1u << 16, "4.25.1"},
        {(4u << 16) | 25, 7, "4.25.0.7"},
        {(65535u << 16) | 65535, 0xFFFFFFFFu, "65535.65535.65535.65535"},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> b = VersionBlock(c.ms, c.ls);
        char out[32];
        ASSERT_EQ(VersionResourceText(b.data(), b.size(), out, sizeof out), 1);
        EXPECT_STREQ(out, c.shown);
    }
    std::vector<unsigned char> wrong = VersionBlock(4u << 16, 0, 0x12345678u);
    char out[32] = "x";
    EXPECT_EQ(VersionResourceText(wrong.data(), wrong.size(), out, sizeof out), 0) << "no signature";
    EXPECT_STREQ(out, "");
    std::vector<unsigned char> good = VersionBlock(4u << 16, 0);
    EXPECT_EQ(VersionResourceText(good.data(), good.size() - 1, out, sizeof out), 0) << "cut short";
    good[8] = 'X';
    EXPECT_EQ(VersionResourceText(good.data(), good.size(), out, sizeof out), 0) << "another key";
    EXPECT_EQ(VersionResourceText(NULL, 0, out, sizeof out), 0);
}

} // namespace
