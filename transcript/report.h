// Reporting: every subsystem tells the user what it does through here.
//
// Contract:
// - ReportInfo and ReportError take a text of any length and write it whole:
//   to the transcript after the time of day (over as many rows as it needs)
//   and, while the Log setting is on, to "varnel.log" beside the program
//   (over as many lines as it needs, continuation lines indented, the date
//   and time on the first). The text is never taken as a format.
// - ReportInfo writes nothing at all when mode is 0 or below (callers pass 1,
//   or the Debug setting for diagnostic lines).
// - ReportError puts the error caption after the time, writes the line to
//   the transcript and the log, and shows the caption in the status window's
//   status line (SetStatusText, core/status.h). Then, with showBox non-zero, it shows the text in a message
//   box and waits for it to be closed; with showBox 0, or in an unattended
//   run (-Q), it only beeps. It never fails silently.
// - A log file that cannot be opened (no rights, a name too long for the
//   file functions) is reported once, with the system's reason in words, and
//   logging is off for the rest of the run (in memory only).
// - Everything runs on the user-interface thread.
#ifndef VARNEL_REPORT_H
#define VARNEL_REPORT_H
#include <windows.h>

void ReportInfo(HWND window, const char* text, int mode);
void ReportError(HWND window, const char* text, int showBox);
// Appends `line` (any length) with the date in front to the log file while
// Log is on.
void AppendLogLine(HWND window, const char* line);
void ReportElapsed(HWND window, long seconds);
// Resolves a bare name against the program's folder (a name with a backslash
// is taken as it is). Returns 1, or 0 with outPath empty when the result does
// not fit into outSize - 1 characters: a cut path would name another file.
int ProgramDirPath(const char* name, char* outPath, int outSize = 260);

// The system's text for a Windows error code (FormatMessage), without its
// line end, cut to outSize - 1; "Error <code>" from the catalogue when the
// system has none. Returns out.
const char* DescribeSystemError(DWORD code, char* out, int outSize);

// The program's full path that ProgramDirPath resolves against. It is read
// with GetModuleFileNameA on first use; a run that must place its files
// elsewhere (tests) sets it here first. NULL goes back to the module's path.
void SetProgramPath(const char* path);

struct ReportTime;
// The clock that stamps report and log lines: the local time unless a source
// is set (tests pin the time with one); NULL goes back to the local time.
typedef void (*ReportClock)(ReportTime* out);
void SetReportClock(ReportClock clock);

#define LOG_FILE_NAME "varnel.log"

#endif
