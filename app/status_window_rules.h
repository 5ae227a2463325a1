// The status window's progress bar position, and the rate and time left that
// follow a transfer's progress line. Portable: no platform headers.
#ifndef VARNEL_STATUS_WINDOW_RULES_H
#define VARNEL_STATUS_WINDOW_RULES_H

#include <stddef.h>
#include <stdint.h>

enum {
    kProgressBarRange = 1000   // bar positions 0..1000: a step per tenth of a percent
};

// The bar position for `done` of `total` bytes, rounded down and capped at
// the full bar; 0 when the total is not known (0).
int ProgressBarPosition(uint64_t done, uint64_t total);

// A size as a person reads it, in steps of 1024: "512 B", "1.5 KB",
// "18.0 MB", "200 MB" (one decimal below 100 of the unit), up to TB.
void FormatByteSize(uint64_t bytes, char* out, size_t size);
// A rate: the size moved per second followed by "/s": "1.9 MB/s", "0 B/s".
void FormatByteRate(uint64_t bytesPerSecond, char* out, size_t size);
// A time left, rounded as far as such an estimate deserves: "5 s" to "55 s"
// in steps of 5, "1 min 35 s" below 10 minutes (seconds in steps of 5),
// "25 min" below an hour, "3 h 20 min" beyond (up to 999 h).
void FormatTimeLeft(uint64_t seconds, char* out, size_t size);

// The rate of a running transfer, smoothed over its last seconds. Fed with
// every progress line (at most every 500 ms); a count that goes back or a
// total that changes starts a new transfer.
struct RateMeter {
    enum { kSamples = 16, kSpanMs = 5000 };
    uint32_t tick[kSamples];
    uint64_t done[kSamples];
    int first, count;
    uint64_t total;
    // The estimate at the sample before, and how many estimates in a row
    // stayed close to the one before them.
    uint64_t lastRate;
    int steady;
    int timeShown;
};

void ResetRateMeter(RateMeter* meter);
// One progress reading: `done` of `total` bytes (total 0: not known) at
// millisecond tick `now` (it may wrap).
void AddRateSample(RateMeter* meter, uint32_t now, uint64_t done, uint64_t total);
// Bytes per second over the last seconds; 0 (nothing to show) until the
// readings span a second.
int MeterRate(const RateMeter* meter, uint64_t* bytesPerSecond);
// Seconds left at the smoothed rate: 0 (not shown) with the total unknown,
// no bytes moving, or until the rate held steady for a few readings; once
// shown it stays until the rate jumps.
int MeterSecondsLeft(const RateMeter* meter, uint64_t* seconds);

// Whether `line` shows `count` as a number of its own (its digits not part
// of a longer number): then the counts that came with the line are bytes.
int LineShowsCount(const char* line, uint64_t count);

// The progress line with its figures: `line`, then `separator` and `rate`,
// then `separator` and `left`, each left out when empty. A figure that would
// not fit into size - 1 characters is left out whole (the time left first).
void ComposeProgressLine(char* out, size_t size, const char* line, const char* separator,
                         const char* rate, const char* left);

// The file version of a version resource (the bytes of VS_VERSION_INFO as
// the resource holds them) as the About box shows it: "4.25", with the third
// and fourth numbers only where they are not 0 ("4.25.1", "4.25.0.7").
// 0 and out empty when the bytes hold no such resource.
int VersionResourceText(const void* data, size_t size, char* out, size_t outSize);

#endif
