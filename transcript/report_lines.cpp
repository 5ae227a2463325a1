#include "report_lines.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

void ReadLocalTime(ReportTime* out)
{
    time_t now = time(NULL);
    const struct tm* t = localtime(&now);
    if (!t) {
        out->month = out->day = out->hour = out->minute = out->second = 0;
        return;
    }
    out->month = t->tm_mon + 1;
    out->day = t->tm_mday;
    out->hour = t->tm_hour;
    out->minute = t->tm_min;
    out->second = t->tm_sec;
}

int CopyBounded(char* dst, int size, const char* src)
{
    if (size <= 0) return 0;
    if (!src) src = "";
    int n = 0;
    while (n < size - 1 && src[n]) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = '\0';
    return n;
}

// snprintf's result is the untruncated length; this returns what was written.
static int Written(int result, int size)
{
    if (result < 0) return 0;
    return result < size ? result : size - 1;
}

int FormatInfoLine(char* out, int outSize, const ReportTime& t, const char* text)
{
    if (outSize <= 0) return 0;
    return Written(snprintf(out, (size_t)outSize, "%02d:%02d:%02d %s", t.hour, t.minute, t.second,
                            text ? text : ""), outSize);
}

int FormatErrorLine(char* out, int outSize, const ReportTime& t, const char* caption, const char* text)
{
    if (outSize <= 0) return 0;
    int size = outSize < kErrorLineLimit ? outSize : kErrorLineLimit;
    return Written(snprintf(out, (size_t)size, "%02d:%02d:%02d %s %s", t.hour, t.minute, t.second,
                            caption ? caption : "", text ? text : ""), size);
}

int FormatLogLine(char* out, int outSize, const ReportTime& t, const char* line)
{
    if (outSize <= 0) return 0;
    if (outSize == 1) {
        out[0] = '\0';
        return 0;
    }
    int n = Written(snprintf(out, (size_t)(outSize - 1), "%02d/%02d %s", t.month, t.day,
                             line ? line : ""), outSize - 1);
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

ElapsedParts SplitElapsed(long seconds)
{
    if (seconds < 0) seconds = 0;
    ElapsedParts p;
    p.hours = seconds / 3600;
    p.minutes = (seconds % 3600) / 60;
    p.seconds = seconds % 60;
    return p;
}

int ResolveProgramDirPath(const char* programPath, const char* name, char* out, int outSize)
{
    if (outSize <= 0) return 0;
    if (!name) name = "";
    if (strchr(name, '\\')) return CopyBounded(out, outSize, name);
    if (!programPath) programPath = "";
    const char* slash = strrchr(programPath, '\\');
    int dirLength = slash ? (int)(slash - programPath) + 1 : 0;
    if (dirLength > outSize - 1) dirLength = outSize - 1;
    memcpy(out, programPath, (size_t)dirLength);
    return dirLength + CopyBounded(out + dirLength, outSize - dirLength, name);
}
