// Reporting: information and error lines to the transcript, message boxes,
// the status line and the log file beside the program.
#include "report.h"

#include <string.h>

#include "report_lines.h"
#include "transcript.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/handles.h"
#include "../core/status.h"
#include "../core/system_text.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"

namespace {

char g_errorCaption[80];
// Longer than any path the file functions take, so that a program path too
// long for them is seen as such and not cut into another one.
char g_programPath[1024];
bool g_programPathKnown;
ReportClock g_clock;

void Now(ReportTime* t)
{
    if (g_clock) g_clock(t);
    else ReadLocalTime(t);
}

// The head, the whole text and the line end on the transcript; short lines
// (nearly all) go in one write, so that the window is repainted once.
void WriteTranscriptLine(HWND window, const char* head, const char* text)
{
    char line[512];
    int headLength = lstrlenA(head);
    int textLength = lstrlenA(text);
    if (headLength + textLength + 2 < (int)sizeof line) {
        memcpy(line, head, (size_t)headLength);
        memcpy(line + headLength, text, (size_t)textLength);
        memcpy(line + headLength + textLength, "\r\n", 2);
        WriteTranscript(window, line, headLength + textLength + 2);
        return;
    }
    WriteTranscript(window, head, headLength);
    WriteTranscript(window, text, textLength);
    WriteTranscript(window, "\r\n", 2);
}

// Opens the log file for appending. On failure returns an empty handle and
// the reason in *error; the path is empty when it could not be resolved.
FileHandle OpenLog(char* path, int pathSize, DWORD* error)
{
    if (!ProgramDirPath(LOG_FILE_NAME, path, pathSize)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return FileHandle();
    }
    FileHandle file(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    *error = file ? ERROR_SUCCESS : GetLastError();
    return file;
}

void AppendLogParts(HWND window, const ReportTime& t, const char* head, const char* text)
{
    if (!g_settings.Log) return;
    char path[kPathSize];
    DWORD error = ERROR_SUCCESS;
    FileHandle file = OpenLog(path, sizeof path, &error);
    if (file) {
        LogLines lines;
        StartLogLines(&lines, head, text);
        char out[kLogLineSize];
        for (int n; (n = NextLogLine(&lines, t, out, sizeof out)) > 0;) {
            DWORD written = 0;
            WriteFile(file.get(), out, (DWORD)n, &written, NULL);
        }
        return;
    }
    // Off for the rest of the run: the failure is shown once, and the report
    // below does not come back here.
    g_settings.Log = 0;
    char reason[400];
    DescribeSystemError(error, reason, sizeof reason);
    ReportError(window, Formatted(IDS_LOG_OPEN_REASON, path[0] ? path : LOG_FILE_NAME, reason).c_str(), 1);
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

int ProgramDirPath(const char* name, char* outPath, int outSize)
{
    if (!outPath || outSize <= 0) return 0;
    outPath[0] = '\0';
    if (!g_programPathKnown) {
        DWORD n = GetModuleFileNameA(NULL, g_programPath, sizeof g_programPath);
        // Cut (n is the buffer size then): no path rather than a wrong one.
        if (n >= sizeof g_programPath) n = 0;
        g_programPath[n] = '\0';
        g_programPathKnown = true;
    }
    if (!g_programPath[0] && !strchr(name ? name : "", '\\')) return 0;
    return ResolveProgramDirPath(g_programPath, name, outPath, outSize) >= 0;
}

const char* DescribeSystemError(DWORD code, char* out, int outSize)
{
    if (!out || outSize <= 0) return out;
    SystemErrorText(code, out, outSize);
    if (!out[0]) FormatCatalogue(out, outSize, IDS_ERROR_CODE, (unsigned long)code);
    return out;
}

void AppendLogLine(HWND window, const char* line)
{
    ReportTime t;
    Now(&t);
    AppendLogParts(window, t, "", line);
}

void ReportInfo(HWND window, const char* text, int mode)
{
    if (mode <= 0) return;
    if (!text) text = "";
    ReportTime t;
    Now(&t);
    char head[kHeadSize];
    FormatReportHead(head, sizeof head, t, NULL);
    WriteTranscriptLine(window, head, text);
    AppendLogParts(window, t, head, text);
}

void ReportError(HWND window, const char* text, int showBox)
{
    if (!text) text = "";
    ReportTime t;
    Now(&t);
    if (!g_errorCaption[0])
        LoadCatalogueText(IDS_ERROR_CAPTION, g_errorCaption, sizeof g_errorCaption);
    char head[kHeadSize];
    FormatReportHead(head, sizeof head, t, g_errorCaption);
    WriteTranscriptLine(window, head, text);
    // The log has the line before a box waits for OK: a calling program that
    // reads the log learns the reason while the box is still open.
    AppendLogParts(window, t, head, text);
    // The status line says an error was met, rather than the step before it.
    SetStatusText(g_errorCaption);
    // Nobody waits at an unattended run's screen: a box would hold it up for
    // good.
    if (showBox && !g_run.unattended) {
        // A box with a stale owner would not show at all, and the error would pass unseen.
        HWND owner = window && IsWindow(window) ? window : NULL;
        MessageBoxA(owner, text, g_errorCaption, MB_OK | MB_ICONERROR);
    } else {
        MessageBeep(0);
    }
}

void ReportElapsed(HWND window, long seconds)
{
    ElapsedParts p = SplitElapsed(seconds);
    ReportInfo(window, Formatted(IDS_ELAPSED, (int)p.hours, (int)p.minutes, (int)p.seconds).c_str(), 1);
}
