// Report line formats, the elapsed-time split and the program-directory rule.
// Every result is bounded by the size of its destination and cut to size - 1.
// Portable: no platform headers.
#ifndef VARNEL_REPORT_LINES_H
#define VARNEL_REPORT_LINES_H

enum {
    kInfoLineSize = 256,      // an information line: at most 255 characters
    kErrorLineSize = 2048,    // the error line's buffer ...
    kErrorLineLimit = 1024,   // ... of which at most 1023 characters are used
    kLogLineSize = 1100,      // "MM/DD " + an error line + "\n"
    kStatusTextSize = 84,
    kPathSize = 256
};

// Local date and time of day of a report line.
struct ReportTime {
    int month;    // 1..12
    int day;      // 1..31
    int hour;     // 0..23
    int minute;
    int second;
};

struct ElapsedParts {
    long hours;
    long minutes;
    long seconds;
};

// Reads the calendar clock and breaks it down in local time.
void ReadLocalTime(ReportTime* out);

// Copies src (NULL counts as empty) into dst, cut to size - 1; returns the length.
int CopyBounded(char* dst, int size, const char* src);

// "%02d:%02d:%02d %s": time and text.
int FormatInfoLine(char* out, int outSize, const ReportTime& t, const char* text);
// "%02d:%02d:%02d %s %s": time, caption and text, cut to at most 1023 characters.
int FormatErrorLine(char* out, int outSize, const ReportTime& t, const char* caption, const char* text);
// "%02d/%02d %s\n": month, day and line. The line feed survives cutting.
int FormatLogLine(char* out, int outSize, const ReportTime& t, const char* line);

// Hours, minutes and seconds of a duration; a negative one (a clock set back)
// counts as 0.
ElapsedParts SplitElapsed(long seconds);

// A name holding a backslash is taken as it is; any other name goes into the
// directory of programPath (everything up to and including its last
// backslash). The result is cut to outSize - 1.
int ResolveProgramDirPath(const char* programPath, const char* name, char* out, int outSize);

#endif
