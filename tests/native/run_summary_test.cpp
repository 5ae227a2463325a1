// The summary line's byte count as digits, across the 32-bit boundary.
#include <gtest/gtest.h>
#include <string>
#include "app/run_summary.h"

namespace {

TEST(RunSummary, FormatDecimal)
{
    // 4294967295 is the largest 32-bit value, and the one after it shows that no upper half is
    // lost. The largest 64-bit value has 20 digits, so DECIMAL_TEXT_SIZE must be at least 21.
    const struct { unsigned long long value; int size; const char* text; } cases[] = {
        {0ULL, DECIMAL_TEXT_SIZE, "0"},
        {9ULL, DECIMAL_TEXT_SIZE, "9"},
        {10ULL, DECIMAL_TEXT_SIZE, "10"},
        {4294967295ULL, DECIMAL_TEXT_SIZE, "4294967295"},
        {4294967296ULL, DECIMAL_TEXT_SIZE, "4294967296"},
        {18446744073709551615ULL, DECIMAL_TEXT_SIZE, "18446744073709551615"},
        // Cut to the buffer: the leading digits stay.
        {123456ULL, 4, "123"},
        {7ULL, 1, ""},
    };
    for (const auto& c : cases) {
        // The four spare bytes keep out[c.size] inside the array even at full size.
        char out[DECIMAL_TEXT_SIZE + 4];
        memset(out, 'x', sizeof out);
        int n = FormatDecimal(c.value, out, c.size);
        EXPECT_EQ(std::string(out), c.text) << c.value << " in " << c.size;
        EXPECT_EQ(n, (int)strlen(c.text));
        EXPECT_EQ(out[c.size], 'x') << "written past the buffer";
    }
    // Size 0 has no room even for the closing zero, so the byte must survive.
    char untouched = 'x';
    EXPECT_EQ(FormatDecimal(5ULL, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(FormatDecimal(5ULL, nullptr, 8), 0);
}

} // namespace
