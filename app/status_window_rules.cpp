#include "status_window_rules.h"

#include <stdio.h>
#include <string.h>

int ProgressBarPosition(uint64_t done, uint64_t total)
{
    if (total == 0) return 0;
    if (done >= total) return kProgressBarRange;
    // Beyond what done times the range can hold, in coarser steps; full
    // only when done, whatever those steps round to.
    while (done > UINT64_MAX / kProgressBarRange) {
        done >>= 10;
        total >>= 10;
    }
    const int position = (int)(done * kProgressBarRange / total);
    return position < kProgressBarRange ? position : kProgressBarRange - 1;
}

namespace {

// Tenths of `unit` in `value`, rounded to the nearest, without overflow for
// any 64-bit count.
uint64_t TenthsOf(uint64_t value, uint64_t unit)
{
    return value / unit * 10 + (value % unit * 10 + unit / 2) / unit;
}

// Readings closer than this (in percent of the rate) count as the same rate;
// a jump beyond kJumpPercent hides the time left again.
const uint64_t kSteadyPercent = 20, kJumpPercent = 50;
// Estimates in a row that must agree before the time left is shown.
const int kSteadyNeeded = 2;
const uint32_t kRateSpanNeeded = 1000, kTimeSpanNeeded = 3000;

int Index(const RateMeter* m, int i)
{
    return (m->first + i) % RateMeter::kSamples;
}

uint32_t Span(const RateMeter* m)
{
    if (m->count < 2) return 0;
    return m->tick[Index(m, m->count - 1)] - m->tick[m->first];
}

uint64_t RateNow(const RateMeter* m)
{
    uint32_t span = Span(m);
    if (span == 0) return 0;
    uint64_t moved = m->done[Index(m, m->count - 1)] - m->done[m->first];
    // Milliseconds to seconds; a 64-bit count times 1000 could overflow.
    if (moved > UINT64_MAX / 1000) return moved / span * 1000;
    return moved * 1000 / span;
}

uint64_t Difference(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

void FormatByteSize(uint64_t bytes, char* out, size_t size)
{
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    const int last = (int)(sizeof kUnits / sizeof kUnits[0]) - 1;
    if (!out || size == 0) return;
    if (bytes < 1024) {
        snprintf(out, size, "%u B", (unsigned)bytes);
        return;
    }
    int k = 1;
    uint64_t unit = 1024;
    // The unit under which the rounded figure stays below 1024.
    while (k < last && TenthsOf(bytes, unit) >= 10235) {
        unit *= 1024;
        ++k;
    }
    uint64_t tenths = TenthsOf(bytes, unit);
    if (tenths < 1000)
        snprintf(out, size, "%u.%u %s", (unsigned)(tenths / 10), (unsigned)(tenths % 10), kUnits[k]);
    else
        snprintf(out, size, "%llu %s", (unsigned long long)((tenths + 5) / 10), kUnits[k]);
}

void FormatByteRate(uint64_t bytesPerSecond, char* out, size_t size)
{
    if (!out || size == 0) return;
    char figure[32];
    FormatByteSize(bytesPerSecond, figure, sizeof figure);
    snprintf(out, size, "%s/s", figure);
}

void FormatTimeLeft(uint64_t seconds, char* out, size_t size)
{
    if (!out || size == 0) return;
    const uint64_t kLongest = 999ull * 3600 + 59 * 60;
    if (seconds > kLongest) seconds = kLongest;
    if (seconds < 10 * 60) {
        uint64_t rounded = (seconds + 2) / 5 * 5;
        if (rounded < 5) rounded = 5;
        if (rounded < 60) snprintf(out, size, "%u s", (unsigned)rounded);
        else if (rounded % 60 == 0) snprintf(out, size, "%u min", (unsigned)(rounded / 60));
        else snprintf(out, size, "%u min %u s", (unsigned)(rounded / 60), (unsigned)(rounded % 60));
        return;
    }
    uint64_t minutes = (seconds + 30) / 60;
    if (minutes < 60) snprintf(out, size, "%u min", (unsigned)minutes);
    else if (minutes % 60 == 0) snprintf(out, size, "%u h", (unsigned)(minutes / 60));
    else snprintf(out, size, "%u h %u min", (unsigned)(minutes / 60), (unsigned)(minutes % 60));
}

void ResetRateMeter(RateMeter* meter)
{
    memset(meter, 0, sizeof *meter);
}

void AddRateSample(RateMeter* m, uint32_t now, uint64_t done, uint64_t total)
{
    if (m->count > 0 && (done < m->done[Index(m, m->count - 1)] || total != m->total))
        ResetRateMeter(m);
    m->total = total;
    if (m->count == RateMeter::kSamples) {
        m->first = Index(m, 1);
        --m->count;
    }
    m->tick[Index(m, m->count)] = now;
    m->done[Index(m, m->count)] = done;
    ++m->count;
    // Only the last seconds count, but always two readings at least.
    while (m->count > 2 && now - m->tick[Index(m, 1)] >= (uint32_t)RateMeter::kSpanMs) {
        m->first = Index(m, 1);
        --m->count;
    }
    if (Span(m) < kRateSpanNeeded) return;
    uint64_t rate = RateNow(m);
    uint64_t change = Difference(rate, m->lastRate);
    // Rates stay far below 2^57 bytes a second: the products cannot overflow.
    if (m->lastRate > 0 && rate > 0 && change * 100 <= m->lastRate * kSteadyPercent) ++m->steady;
    else m->steady = 0;
    if (m->timeShown && (rate == 0 || change * 100 > m->lastRate * kJumpPercent)) m->timeShown = 0;
    if (!m->timeShown && m->steady >= kSteadyNeeded && Span(m) >= kTimeSpanNeeded) m->timeShown = 1;
    m->lastRate = rate;
}

int MeterRate(const RateMeter* m, uint64_t* bytesPerSecond)
{
    if (Span(m) < kRateSpanNeeded) return 0;
    *bytesPerSecond = RateNow(m);
    return 1;
}

int MeterSecondsLeft(const RateMeter* m, uint64_t* seconds)
{
    if (!m->timeShown || m->total == 0 || m->count == 0) return 0;
    uint64_t rate = RateNow(m);
    if (rate == 0) return 0;
    uint64_t done = m->done[Index(m, m->count - 1)];
    uint64_t left = done >= m->total ? 0 : m->total - done;
    *seconds = (left + rate - 1) / rate;
    return 1;
}

void ComposeProgressLine(char* out, size_t size, const char* line, const char* separator,
                         const char* rate, const char* left)
{
    if (!out || size == 0) return;
    snprintf(out, size, "%s", line ? line : "");
    if (!separator) separator = "";
    const char* figures[] = {rate, left};
    for (const char* figure : figures) {
        if (!figure || !figure[0]) continue;
        size_t n = strlen(out);
        if (n + strlen(separator) + strlen(figure) + 1 > size) break;
        snprintf(out + n, size - n, "%s%s", separator, figure);
    }
}

int LineShowsCount(const char* line, uint64_t count)
{
    if (!line) return 0;
    char digits[24];
    snprintf(digits, sizeof digits, "%llu", (unsigned long long)count);
    const size_t n = strlen(digits);
    for (const char* p = strstr(line, digits); p; p = strstr(p + 1, digits)) {
        int before = p > line && p[-1] >= '0' && p[-1] <= '9';
        int after = p[n] >= '0' && p[n] <= '9';
        if (!before && !after) return 1;
    }
    return 0;
}

namespace {

unsigned Word(const unsigned char* p)
{
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

uint32_t Dword(const unsigned char* p)
{
    return (uint32_t)Word(p) | (uint32_t)Word(p + 2) << 16;
}

} // namespace

int VersionResourceText(const void* data, size_t size, char* out, size_t outSize)
{
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    const unsigned char* b = static_cast<const unsigned char*>(data);
    // The block: its length, the length of its value, its type, then the key
    // in UTF-16 with its terminator, padded to 32 bits; the value is the
    // fixed file information, which starts with its signature.
    static const char kKey[] = "VS_VERSION_INFO";
    const size_t keyOffset = 6, keyBytes = sizeof kKey * 2;
    const size_t valueOffset = (keyOffset + keyBytes + 3) / 4 * 4;
    const size_t fixedBytes = 52;
    if (!b || size < valueOffset + fixedBytes) return 0;
    if (Word(b) < valueOffset + fixedBytes || Word(b) > size || Word(b + 2) < fixedBytes) return 0;
    for (size_t i = 0; i < sizeof kKey; ++i)
        if (Word(b + keyOffset + 2 * i) != (unsigned char)kKey[i]) return 0;
    const unsigned char* fixed = b + valueOffset;
    if (Dword(fixed) != 0xFEEF04BDu) return 0;
    const uint32_t ms = Dword(fixed + 8), ls = Dword(fixed + 12);
    const unsigned major = ms >> 16, minor = ms & 0xFFFF, build = ls >> 16, revision = ls & 0xFFFF;
    if (revision) snprintf(out, outSize, "%u.%u.%u.%u", major, minor, build, revision);
    else if (build) snprintf(out, outSize, "%u.%u.%u", major, minor, build);
    else snprintf(out, outSize, "%u.%u", major, minor);
    return 1;
}
