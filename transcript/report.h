#ifndef VARNEL_REPORT_H
#define VARNEL_REPORT_H
#include <windows.h>

void ReportInfo(HWND window, const char* text, int mode);
void ReportError(HWND window, const char* text, int showBox);
void AppendLogLine(HWND window, const char* line);
void SetStatusText(const char* text);
void ReportElapsed(HWND window, long seconds);
// outPath receives at most outSize - 1 characters (callers pass 256).
void ProgramDirPath(const char* name, char* outPath, int outSize = 256);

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
