// Seconds from the performance counter, for the bench programs' timings.
#ifndef VARNEL_BENCH_CLOCK_H
#define VARNEL_BENCH_CLOCK_H

#include <windows.h>

inline double BenchNow()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)freq.QuadPart;
}

#endif
