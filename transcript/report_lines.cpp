/*
 * Builds bounded report text and paths in buffers the caller owns, keeping no state between calls.
 * A log entry starts with StartLogLines, which rewinds a LogLines cursor; NextLogLine then
 * advances that cursor line by line until it returns 0. The cursor borrows the head and text
 * pointers, so both strings must stay alive and unchanged until the last line is made.
 */
#include "report_lines.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

void ReadLocalTime(ReportTime* out)
{
    time_t now = time(NULL);
    const struct tm* t = localtime(&now);
    // If the time cannot be broken down, zeros are stored, so a log line would begin "00/00"
    // instead of using an invalid pointer.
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
    // A formatting error counts as nothing written. For size 100, a result of 120 becomes 99, the
    // last index before the terminator.
    if (result < 0) return 0;
    return result < size ? result : size - 1;
}

int FormatReportHead(char* out, int outSize, const ReportTime& t, const char* caption)
{
    if (outSize <= 0) return 0;
    if (!caption)
        return Written(snprintf(out, (size_t)outSize, "%02d:%02d:%02d ", t.hour, t.minute, t.second),
                       outSize);
    return Written(snprintf(out, (size_t)outSize, "%02d:%02d:%02d %s ", t.hour, t.minute, t.second,
                            caption), outSize);
}

void StartLogLines(LogLines* lines, const char* head, const char* text)
{
    lines->head = head ? head : "";
    lines->text = text ? text : "";
    lines->textLength = (int)strlen(lines->text);
    lines->position = 0;
    lines->started = 0;
}

int NextLogLine(LogLines* lines, const ReportTime& t, char* out, int outSize)
{
    if (outSize <= 0) return 0;
    out[0] = '\0';
    // Testing started as well lets an empty text still produce its one line with the head.
    if (lines->started && lines->position >= lines->textLength) return 0;
    // Characters before the line end; a continuation keeps room for at
    // least one character of the text, so that every line moves on.
    int limit = outSize - 3;
    // Three bytes are held back for CR, LF and the terminator. With outSize 4 the limit is 1, so a
    // continuation drops its indent and carries one character.
    if (limit > kLogLineWidth) limit = kLogLineWidth;
    if (limit < 1) return 0;
    int n;
    if (!lines->started) {
        n = Written(snprintf(out, (size_t)limit + 1, "%02d/%02d %s", t.month, t.day, lines->head),
                    limit + 1);
        lines->started = 1;
    } else {
        n = kLogIndent < limit ? kLogIndent : limit - 1;
        memset(out, ' ', (size_t)n);
    }
    const char* text = lines->text;
    int p = lines->position;
    while (n < limit && p < lines->textLength && text[p] != '\r' && text[p] != '\n') out[n++] = text[p++];
    // A line break of the text (CR LF, CR or LF) ends this line and is not
    // written itself.
    if (p < lines->textLength && (text[p] == '\r' || text[p] == '\n'))
        p += text[p] == '\r' && p + 1 < lines->textLength && text[p + 1] == '\n' ? 2 : 1;
    // A break right at the limit has already been consumed here, so it adds no blank continuation
    // line. For "a\r\nb" the first line leaves position at 3.
    lines->position = p;
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

ElapsedParts SplitElapsed(long seconds)
{
    if (seconds < 0) seconds = 0;
    ElapsedParts p;
    // 3725 seconds gives 1, 2 and 5.
    p.hours = seconds / 3600;
    p.minutes = (seconds % 3600) / 60;
    p.seconds = seconds % 60;
    return p;
}

int ResolveProgramDirPath(const char* programPath, const char* name, char* out, int outSize)
{
    if (outSize <= 0) return -1;
    out[0] = '\0';
    if (!name) name = "";
    int nameLength = (int)strlen(name);
    int dirLength = 0;
    if (!strchr(name, '\\')) {
        if (!programPath) programPath = "";
        const char* slash = strrchr(programPath, '\\');
        dirLength = slash ? (int)(slash - programPath) + 1 : 0;
    }
    // Subtracting from the capacity avoids overflowing a sum of the two lengths.
    if (dirLength > outSize - 1 || nameLength > outSize - 1 - dirLength) return -1;
    if (dirLength > 0) memcpy(out, programPath, (size_t)dirLength);
    memcpy(out + dirLength, name, (size_t)nameLength + 1);
    return dirLength + nameLength;
}
