// The send's pacing against a model line: a system queue of the bound the
// pacer sets (the system's default, large, before it sets one) that drains
// at the line's rate, and a caller that writes the pacer's slices.
#include <gtest/gtest.h>

#include "ftp/ftp_engine.h"

namespace {

const uint64_t kKiB = 1024, kMiB = 1024 * 1024;

struct LineRun {
    uint64_t lastQueue;
    uint64_t highestQueue;
    size_t lastSlice;
    size_t highestSlice;
    uint64_t boundsSet;
    // Bytes sent when the bound first reached 1 MiB (0: never).
    uint64_t movedAtLarge;
};

// Sends `total` bytes over a line of `rate` bytes per second; the caller
// spends `callerUs` microseconds between writes.
LineRun SendOver(uint64_t rate, uint64_t total, uint64_t callerUs)
{
    SendPacer pacer;
    LineRun run = {0, 0, 0, 0, 0, 0};
    double us = 0, held = 0;
    double bound = 4.0 * kMiB;   // the system's own, before a bound is set
    uint64_t moved = 0;
    const double perUs = rate / 1e6;
    while (moved < total) {
        size_t size = pacer.Slice();
        if (size > run.highestSlice) run.highestSlice = size;
        if (size > total - moved) size = (size_t)(total - moved);
        if (uint64_t q = pacer.BeforeWrite(moved, size, (uint64_t)(us / 1000))) {
            bound = (double)q;
            run.boundsSet++;
        }
        const uint64_t started = (uint64_t)(us / 1000);
        // The queue takes what it has room for; the rest as the line drains.
        const double room = bound > held ? bound - held : 0;
        if (size <= room) {
            held += size;
        } else {
            const double wait = (size - room) / perUs;
            us += wait;
            held = bound;
        }
        moved += size;
        if (uint64_t q = pacer.AfterWrite(size, moved, started, (uint64_t)(us / 1000))) {
            bound = (double)q;
            run.boundsSet++;
        }
        if (pacer.Queue() > run.highestQueue) run.highestQueue = pacer.Queue();
        if (!run.movedAtLarge && pacer.Queue() >= kMiB) run.movedAtLarge = moved;
        us += callerUs;
        held -= callerUs * perUs;
        if (held < 0) held = 0;
    }
    run.lastQueue = pacer.Queue();
    run.lastSlice = pacer.Slice();
    return run;
}

TEST(SendPacer, QueueAndSlicesFollowTheLine)
{
    struct Case {
        const char* line;
        uint64_t rate;
        uint64_t total;
        uint64_t queueLow, queueHigh;
        size_t sliceLow, sliceHigh;
        // No write much longer than the slice's tenth of a second, the first
        // ones included (the system takes those at once).
        size_t sliceMost;
    } cases[] = {
        // A quarter second of a slow line is under the least bound, a tenth
        // of a second under the least slice.
        {"64 KB/s", 64000, 2 * kMiB, 64 * kKiB, 64 * kKiB, 16 * kKiB, 16 * kKiB, 128 * kKiB},
        {"100 KB/s", 100000, 4 * kMiB, 64 * kKiB, 64 * kKiB, 16 * kKiB, 16 * kKiB, 128 * kKiB},
        // 250 KB of queue and 100 KB slices, within the factor two a bound
        // is changed by.
        {"1000 KB/s", 1000000, 32 * kMiB, 125 * kKiB, 500 * kKiB, 50 * kKiB, 200 * kKiB, 256 * kKiB},
        {"1 GB/s", 1000000000, 4096 * kMiB, 4 * kMiB, 4 * kMiB, 1 * kMiB, 1 * kMiB, 1 * kMiB},
    };
    for (const Case& c : cases) {
        const LineRun run = SendOver(c.rate, c.total, 20);
        EXPECT_GE(run.lastQueue, c.queueLow) << c.line;
        EXPECT_LE(run.lastQueue, c.queueHigh) << c.line;
        // The queue filling up is not taken for the line's pace.
        EXPECT_LE(run.highestQueue, c.queueHigh) << c.line;
        EXPECT_GE(run.lastSlice, c.sliceLow) << c.line;
        EXPECT_LE(run.lastSlice, c.sliceHigh) << c.line;
        EXPECT_LE(run.highestSlice, c.sliceMost) << c.line;
        // A few calls for the whole send, not one per write.
        EXPECT_LE(run.boundsSet, 6u) << c.line;
    }
}

TEST(SendPacer, AFastLineGetsItsLargeQueueEarly)
{
    // 64 MiB at 1.5 GB/s take 45 ms: the bound must leave 64 KiB within
    // the first few milliseconds of it.
    const LineRun run = SendOver(1500000000, 64 * kMiB, 200);
    EXPECT_EQ(run.lastQueue, 4 * kMiB);
    EXPECT_GT(run.movedAtLarge, 0u);
    EXPECT_LE(run.movedAtLarge, 8 * kMiB);
}

TEST(SendPacer, ASmallFileSetsNoBound)
{
    SendPacer pacer;
    EXPECT_EQ(pacer.BeforeWrite(0, 10 * 1024, 0), 0u);
    EXPECT_EQ(pacer.AfterWrite(10 * 1024, 10 * 1024, 0, 0), 0u);
    EXPECT_EQ(pacer.Queue(), 0u);
    // The data that could fill the least bound gets it before it is written.
    EXPECT_EQ(pacer.BeforeWrite(10 * 1024, 60 * 1024, 1), 64 * kKiB);
}

} // namespace
