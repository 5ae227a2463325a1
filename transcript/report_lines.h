// Report line formats, the log file's line splitting, the elapsed-time split
// and the program-directory rule. Every result is bounded by the size of its
// destination. Portable: no platform headers.
#ifndef VARNEL_REPORT_LINES_H
#define VARNEL_REPORT_LINES_H

enum {
    kHeadSize = 100,          // "HH:MM:SS " + a caption of at most 79 characters + " "
    kLogLineWidth = 1000,     // characters of one log file line before its line end
    kLogLineSize = kLogLineWidth + 3,   // + "\r\n" + terminator
    kLogIndent = 15,          // blanks in front of a continuation line: the width of "MM/DD HH:MM:SS "
    kStatusTextSize = 84,
    kPathSize = 260           // MAX_PATH: the longest path the ANSI file functions take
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

// The head of a report line: "HH:MM:SS " for an information line, or
// "HH:MM:SS caption " for an error line (caption not NULL; an empty one leaves
// two blanks). The text follows the head unchanged, whatever its length.
// Cut to outSize - 1; returns the length.
int FormatReportHead(char* out, int outSize, const ReportTime& t, const char* caption);

// The log file's lines of one report line made of a head and a text of any
// length. The first line is "MM/DD " + head + text; a text that does not fit
// into kLogLineWidth characters, or that holds line breaks (CR, LF or CR LF),
// goes on over continuation lines, each kLogIndent blanks and the next piece
// of the text. Every line ends in "\r\n". Nothing of the text is lost.
struct LogLines {
    const char* head;
    const char* text;
    int textLength;
    int position;     // next character of text
    int started;      // the first line has been made
};
void StartLogLines(LogLines* lines, const char* head, const char* text);
// The next line into out (terminated); returns its length, 0 once every line
// has been made. outSize must hold kLogLineSize bytes for lines of the full
// width; a smaller one makes shorter lines.
int NextLogLine(LogLines* lines, const ReportTime& t, char* out, int outSize);

// Hours, minutes and seconds of a duration; a negative one (a clock set back)
// counts as 0.
ElapsedParts SplitElapsed(long seconds);

// A name holding a backslash is taken as it is; any other name goes into the
// directory of programPath (everything up to and including its last
// backslash). Returns the length, or -1 when the result does not fit into
// outSize - 1 characters: out is then empty, never a cut name that would
// stand for another file.
int ResolveProgramDirPath(const char* programPath, const char* name, char* out, int outSize);

#endif
