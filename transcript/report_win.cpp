// Placeholder until reporting lands.
#include "report.h"
void ReportInfo(HWND, const char*, int) {}
void ReportError(HWND, const char*, int) {}
void AppendLogLine(HWND, const char*) {}
void SetStatusText(const char*) {}
void ReportElapsed(HWND, long) {}
void ProgramDirPath(const char* name, char* outPath, int outSize) { lstrcpynA(outPath, name, outSize); }
