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

#define LOG_FILE_NAME "varnel.log"

#endif
