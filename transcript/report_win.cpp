// Reporting: information and error lines to the transcript, message boxes,
// the status line and the log file beside the program.
#include "report.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "report_lines.h"
#include "transcript.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"

namespace {

char g_errorCaption[80];
char g_programPath[MAX_PATH];
bool g_programPathKnown;
ReportClock g_clock;

void Now(ReportTime* t)
{
    if (g_clock) g_clock(t);
    else ReadLocalTime(t);
}

void WriteLine(HWND window, const char* line, int length)
{
    WriteTranscript(window, line, length);
    WriteTranscript(window, "\r\n", 2);
}

} // namespace

void SetProgramPath(const char* path)
{
    if (path) {
        CopyBounded(g_programPath, sizeof g_programPath, path);
        g_programPathKnown = true;
    } else {
        g_programPathKnown = false;
    }
}

void SetReportClock(ReportClock clock)
{
    g_clock = clock;
}

void ProgramDirPath(const char* name, char* outPath, int outSize)
{
    if (!outPath || outSize <= 0) return;
    if (!g_programPathKnown) {
        DWORD n = GetModuleFileNameA(NULL, g_programPath, sizeof g_programPath);
        if (n >= sizeof g_programPath) n = sizeof g_programPath - 1;   // not terminated when cut
        g_programPath[n] = '\0';
        g_programPathKnown = true;
    }
    ResolveProgramDirPath(g_programPath, name, outPath, outSize);
}

void SetStatusText(const char* text)
{
    if (!g_state.statusWindow) return;
    if (text != g_state.statusText)
        CopyBounded(g_state.statusText, sizeof g_state.statusText, text);
    SendMessageA(g_state.statusWindow, MSG_STATUS_SHOW_TEXT, 0, 0);
}

void AppendLogLine(HWND window, const char* line)
{
    if (!g_settings.Log) return;
    ReportTime t;
    Now(&t);
    char path[kPathSize];
    ProgramDirPath(LOG_FILE_NAME, path, sizeof path);
    FILE* f = fopen(path, "a+");
    if (f) {
        char text[kLogLineSize];
        FormatLogLine(text, sizeof text, t, line);
        fputs(text, f);
        fclose(f);
        return;
    }
    int error = errno;
    // Off for the rest of the run: the failure is shown once, and the report
    // below does not come back here.
    g_settings.Log = 0;
    ReportError(window, FormatScratch(IDS_LOG_OPEN_FAIL, LOG_FILE_NAME, error), 1);
}

void ReportInfo(HWND window, const char* text, int mode)
{
    if (mode <= 0) return;
    ReportTime t;
    Now(&t);
    char line[kInfoLineSize];
    int n = FormatInfoLine(line, sizeof line, t, text);
    WriteLine(window, line, n);
    AppendLogLine(window, line);
}

void ReportError(HWND window, const char* text, int showBox)
{
    if (!text) text = "";
    ReportTime t;
    Now(&t);
    if (!g_errorCaption[0])
        LoadCatalogueText(IDS_ERROR_CAPTION, g_errorCaption, sizeof g_errorCaption);
    char line[kErrorLineSize];
    int n = FormatErrorLine(line, sizeof line, t, g_errorCaption, text);
    WriteLine(window, line, n);
    if (showBox) {
        // A box with a stale owner would not show at all, and the error would pass unseen.
        HWND owner = window && IsWindow(window) ? window : NULL;
        MessageBoxA(owner, text, g_errorCaption, MB_OK | MB_ICONERROR);
    } else {
        MessageBeep(0);
        SetStatusText(g_errorCaption);
    }
    AppendLogLine(window, line);
}

void ReportElapsed(HWND window, long seconds)
{
    ElapsedParts p = SplitElapsed(seconds);
    ReportInfo(window, FormatScratch(IDS_ELAPSED, (int)p.hours, (int)p.minutes, (int)p.seconds), 1);
}
