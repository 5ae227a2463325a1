// Reporting on a real window: transcript lines, message boxes, the status
// line and the log file, with the clock pinned to 09:05:03 on 7 March.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/catalogue.h"
#include "core/settings_record.h"
#include "resources/ids.h"
#include "core/status.h"
#include "transcript/report.h"
#include "transcript/report_lines.h"
#include "tests/win/test_support.h"
#include "tests/win/transcript_test_window.h"
#include "app/status_window.h"

namespace {

using testsupport::FullRow;
using testsupport::ScreenRow;

// The error caption as the resource library has it.
std::string Caption()
{
    char text[80];
    LoadCatalogueText(IDS_ERROR_CAPTION, text, sizeof text);
    return text;
}

void PinnedClock(ReportTime* t)
{
    t->month = 3;
    t->day = 7;
    t->hour = 9;
    t->minute = 5;
    t->second = 3;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        dir = testsupport::Env("VARNEL_TMP");
        ASSERT_FALSE(dir.empty());
        // Resolved against this program path, "varnel.log" lands in the scratch folder.
        SetProgramPath((dir + "\\client.exe").c_str());
        logPath = dir + "\\varnel.log";
        DeleteFileA(logPath.c_str());
        SetReportClock(PinnedClock);
        g_settings.Log = 1;
        g_status.window = NULL;
        window = testsupport::CreateTranscriptTestWindow();
        ASSERT_TRUE(window != NULL);
        t = FindTranscript(window);
        ASSERT_TRUE(t != NULL);
    }
    void TearDown() override
    {
        if (window) DestroyWindow(window);
        g_status.window = NULL;
        SetReportClock(NULL);
        SetProgramPath(NULL);
    }
    std::string Log(bool* exists = nullptr) { return testsupport::ReadWholeFile(logPath, exists); }

    std::string dir, logPath;
    HWND window = NULL;
    TranscriptBuffer* t = NULL;
    testsupport::StatusStandIn status;   // the status window, where a case gives it
};

TEST_F(Report, InformationLineReachesTranscriptAndLog)
{
    ReportInfo(window, "Connecting to host", 1);
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 Connecting to host"));
    EXPECT_EQ(t->geometry.cursorRow, 1);
    EXPECT_EQ(t->geometry.cursorColumn, 0);
    EXPECT_EQ(Log(), "03/07 09:05:03 Connecting to host\r\n");

    ReportInfo(window, "Done", 1);   // appended, one line each
    EXPECT_EQ(ScreenRow(t, 1), FullRow("09:05:03 Done"));
    EXPECT_EQ(Log(), "03/07 09:05:03 Connecting to host\r\n03/07 09:05:03 Done\r\n");
}

TEST_F(Report, ModeZeroOrBelowWritesNothing)
{
    for (int mode : {0, -1}) {
        SCOPED_TRACE(mode);
        ReportInfo(window, "diagnostic", mode);
        EXPECT_EQ(ScreenRow(t, 0), FullRow(""));
        EXPECT_EQ(t->geometry.cursorRow, 0);
        bool exists = true;
        Log(&exists);
        EXPECT_FALSE(exists);
    }
}

TEST_F(Report, LogOffWritesTranscriptOnly)
{
    g_settings.Log = 0;
    ReportInfo(window, "quiet", 1);
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 quiet"));
    bool exists = true;
    Log(&exists);
    EXPECT_FALSE(exists);
}

TEST_F(Report, ErrorWithoutBoxSetsStatusLineToTheCaption)
{
    g_status.window = status.window;
    ASSERT_TRUE(g_status.window != NULL);
    testsupport::BoxWatcher boxes;
    ReportError(window, "No route to host", 0);
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_EQ(status.shown.size(), 1u);
    EXPECT_EQ(status.shown[0], Caption());
    EXPECT_EQ(std::string(g_status.statusText), Caption());
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 " + Caption() + " No route to host"));
    EXPECT_EQ(Log(), "03/07 09:05:03 " + Caption() + " No route to host\r\n");
}

TEST_F(Report, ErrorWithBoxShowsTheTextUnderTheCaption)
{
    g_status.window = status.window;
    lstrcpyA(g_status.statusText, "before");
    testsupport::BoxWatcher boxes;
    ReportError(window, "Disk full", 1);
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, Caption());
    // The box names the program that shows it (the first word of its title).
    char title[80];
    LoadCatalogueText(IDS_TITLE, title, sizeof title);
    std::string program(title, strcspn(title, " "));
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(seen[0].caption.compare(0, program.size(), program), 0) << seen[0].caption;
    EXPECT_EQ(seen[0].text, "Disk full");
    // Under the box the status line says an error was met, not the step before.
    EXPECT_EQ(status.shown, std::vector<std::string>{Caption()});
    EXPECT_EQ(g_status.statusText, Caption());
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 " + Caption() + " Disk full"));
    EXPECT_EQ(Log(), "03/07 09:05:03 " + Caption() + " Disk full\r\n");
}

TEST_F(Report, ErrorWithoutStatusWindowOnlyBeeps)
{
    lstrcpyA(g_status.statusText, "untouched");
    ReportError(window, "lost", 0);
    EXPECT_STREQ(g_status.statusText, "untouched");
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 " + Caption() + " lost"));
}

// The system's words for an error, as the reports quote them.
std::string SystemText(DWORD code)
{
    char text[400];
    DescribeSystemError(code, text, sizeof text);
    return text;
}

// Every file in a folder, by name.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

// A log file that cannot be opened: one box naming the file and the system's
// reason in words, then logging is off for the rest of the run.
TEST_F(Report, UnwritableLogFileIsReportedOnceWithTheReason)
{
    const std::string deep = dir + "\\" + std::string(300, 'd');
    const struct { const char* kind; std::string program; DWORD code; bool pathShown; } cases[] = {
        {"a directory of that name", dir + "\\client.exe", ERROR_ACCESS_DENIED, true},
        {"a missing program folder", dir + "\\missing\\client.exe", ERROR_PATH_NOT_FOUND, true},
        // Cut to its buffer, the path would name another file: nothing is
        // written, under no name.
        {"a path too long for the file functions", deep + "\\client.exe", ERROR_FILENAME_EXCED_RANGE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        DestroyWindow(window);
        window = testsupport::CreateTranscriptTestWindow();
        t = FindTranscript(window);
        ASSERT_TRUE(t != NULL);
        g_settings.Log = 1;
        if (c.code == ERROR_ACCESS_DENIED) ASSERT_TRUE(CreateDirectoryA(logPath.c_str(), NULL));
        else RemoveDirectoryA(logPath.c_str());
        SetProgramPath(c.program.c_str());
        const std::vector<std::string> before = FilesIn(dir);

        testsupport::BoxWatcher boxes;
        ReportInfo(window, "first", 1);
        std::vector<testsupport::SeenBox> seen = boxes.Boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, Caption());
        const std::string reason = SystemText(c.code);
        const std::string named = c.pathShown ? c.program.substr(0, c.program.size() - 10) + "varnel.log"
                                              : std::string("varnel.log");
        EXPECT_EQ(seen[0].text, "Cannot open the log file " + named + ": " + reason);
        EXPECT_EQ(reason.find("rror"), std::string::npos) << "a number, not words: " << reason;
        EXPECT_EQ(g_settings.Log, 0);
        EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 first"));
        EXPECT_EQ(ScreenRow(t, 1), FullRow("09:05:03 " + Caption() + " " + seen[0].text));

        ReportInfo(window, "second", 1);
        ReportError(window, "third", 0);
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(FilesIn(dir), before);
    }
    bool exists = true;
    Log(&exists);
    EXPECT_FALSE(exists);
}

TEST_F(Report, SystemErrorsAreDescribedInWords)
{
    const struct { DWORD code; bool words; } cases[] = {
        {ERROR_FILE_NOT_FOUND, true},
        {ERROR_ACCESS_DENIED, true},
        {ERROR_DISK_FULL, true},
        {0x2FFFFFF0, false},   // no system text: the number from the catalogue
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string text = SystemText(c.code);
        if (c.words) {
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
            EXPECT_NE(text.back(), ' ');
            EXPECT_EQ(text.find(std::to_string(c.code)), std::string::npos);
        } else {
            EXPECT_EQ(text, "Error " + std::to_string(c.code));
        }
    }
    std::string guard(16, '#');
    DescribeSystemError(ERROR_ACCESS_DENIED, &guard[0], 6);
    EXPECT_EQ(std::string(guard.c_str()), SystemText(ERROR_ACCESS_DENIED).substr(0, 5));
    EXPECT_EQ(guard.substr(6), std::string(10, '#'));
}

TEST_F(Report, ElapsedTimeIsAnInformationLine)
{
    const struct { long seconds; const char* text; } cases[] = {
        {3725, "Elapsed time 01:02:05"},
        {59, "Elapsed time 00:00:59"},
    };
    int row = 0;
    std::string expectedLog;
    for (const auto& c : cases) {
        ReportElapsed(window, c.seconds);
        EXPECT_EQ(ScreenRow(t, row++), FullRow(std::string("09:05:03 ") + c.text));
        expectedLog += std::string("03/07 09:05:03 ") + c.text + "\r\n";
    }
    EXPECT_EQ(Log(), expectedLog);
}

TEST_F(Report, LinesWithoutTranscriptStillReachBoxAndLog)
{
    HWND bare = testsupport::CreateTranscriptTestWindow(300, 200, false);
    ASSERT_TRUE(bare != NULL);
    HWND gone = testsupport::CreateTranscriptTestWindow();
    DestroyWindow(gone);
    testsupport::BoxWatcher boxes;
    std::string expected;
    for (HWND w : {bare, (HWND)NULL, gone}) {
        ReportInfo(w, "info", 1);
        ReportError(w, "boxed", 1);
        expected += "03/07 09:05:03 info\r\n03/07 09:05:03 " + Caption() + " boxed\r\n";
    }
    EXPECT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(Log(), expected);
    DestroyWindow(bare);
}

// Nothing of a long line is lost: the transcript goes on over as many rows as
// it needs, the log over continuation lines; neither takes it as a format.
TEST_F(Report, LongTextsAreWrittenWholeAndNeverTakenAsFormats)
{
    std::string huge;
    for (int i = 0; i < 5000; i++) huge += char('a' + i % 26);
    huge.replace(0, 6, "%s%n%d");
    ReportInfo(window, huge.c_str(), 1);
    const std::string info = "09:05:03 " + huge;    // 5009 characters: 50 full rows and 9 cells
    for (int r = 0; r < 50; r++) ASSERT_EQ(ScreenRow(t, r), info.substr(r * 100, 100)) << r;
    EXPECT_EQ(ScreenRow(t, 50), FullRow(info.substr(5000)));
    EXPECT_EQ(t->geometry.cursorRow, 51);

    testsupport::BoxWatcher boxes;
    ReportError(window, huge.c_str(), 1);
    const std::string error = "09:05:03 " + Caption() + " " + huge;
    for (int r = 0; r < 50; r++) ASSERT_EQ(ScreenRow(t, 51 + r), error.substr(r * 100, 100)) << r;
    EXPECT_EQ(ScreenRow(t, 101), FullRow(error.substr(5000)));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 20), huge.substr(0, 20));

    // The log: the first line at its full width, the rest indented under it.
    std::string expected;
    for (const std::string& line : {info, error}) {
        std::string rest = "03/07 " + line;
        expected += rest.substr(0, kLogLineWidth) + "\r\n";
        rest = rest.substr(kLogLineWidth);
        const size_t width = kLogLineWidth - kLogIndent;
        for (; !rest.empty(); rest = rest.size() > width ? rest.substr(width) : std::string())
            expected += std::string(kLogIndent, ' ') + rest.substr(0, width) + "\r\n";
    }
    EXPECT_EQ(Log(), expected);
}

// Line breaks in a text (a server's multi-line reply) start new log lines;
// the transcript shows them as it shows any line end.
TEST_F(Report, LineBreaksOfATextStartNewLines)
{
    ReportError(window, "550-first\r\n550 second", 0);
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 " + Caption() + " 550-first"));
    EXPECT_EQ(ScreenRow(t, 1), FullRow("550 second"));
    EXPECT_EQ(Log(), "03/07 09:05:03 " + Caption() + " 550-first\r\n               550 second\r\n");
}

// An unattended run: nobody would close a box, so none is shown; the error
// still reaches transcript, status line and log.
TEST_F(Report, UnattendedErrorsShowNoBox)
{
    g_status.window = status.window;
    g_run.unattended = 1;
    testsupport::BoxWatcher boxes;
    ReportError(window, "Disk full", 1);
    g_run.unattended = 0;
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_EQ(status.shown.size(), 1u);
    EXPECT_EQ(status.shown[0], Caption());
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 " + Caption() + " Disk full"));
    EXPECT_EQ(Log(), "03/07 09:05:03 " + Caption() + " Disk full\r\n");

    ReportError(window, "boxed again", 1);   // attended again
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(Report, ErrorCaptionIsLoadedOnceAvailable)
{
    // Runs in a fresh process (each case does): the caption has not been loaded.
    HINSTANCE library = g_run.resourceLibrary;
    g_run.resourceLibrary = NULL;
    ReportError(window, "early", 0);
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03  early"));   // empty caption: two blanks
    g_run.resourceLibrary = library;
    ReportError(window, "later", 0);
    EXPECT_EQ(ScreenRow(t, 1), FullRow("09:05:03 " + Caption() + " later"));
    EXPECT_EQ(Log(), "03/07 09:05:03  early\r\n03/07 09:05:03 " + Caption() + " later\r\n");
}

TEST_F(Report, StatusTextGoesToTheStatusWindowOnly)
{
    lstrcpyA(g_status.statusText, "kept");
    SetStatusText("ignored without a status window");
    EXPECT_STREQ(g_status.statusText, "kept");

    g_status.window = status.window;
    SetStatusText("Connecting");
    ASSERT_EQ(status.shown.size(), 1u);
    EXPECT_EQ(status.shown[0], "Connecting");

    const std::string longText(200, 's');
    SetStatusText(longText.c_str());
    EXPECT_EQ(std::string(g_status.statusText), longText.substr(0, 83));
    SetStatusText(g_status.statusText);   // its own buffer: shown again, unchanged
    EXPECT_EQ(std::string(g_status.statusText), longText.substr(0, 83));
    EXPECT_EQ(status.shown.size(), 3u);
}

TEST_F(Report, ProgramDirPathResolvesBareNames)
{
    char out[256];
    SetProgramPath("C:\\tools\\client.exe");
    ProgramDirPath("a.log", out);
    EXPECT_STREQ(out, "C:\\tools\\a.log");
    ProgramDirPath("D:\\logs\\a.log", out);
    EXPECT_STREQ(out, "D:\\logs\\a.log");
    ProgramDirPath("logs/a.log", out);
    EXPECT_STREQ(out, "C:\\tools\\logs/a.log");
    // A path that does not fit is no path: a cut one would name another file.
    char small[8];
    EXPECT_EQ(ProgramDirPath("a.log", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(ProgramDirPath("a.log", out, sizeof out), 1);

    // Without a path set, the running program's own folder.
    SetProgramPath(NULL);
    char module[MAX_PATH];
    GetModuleFileNameA(NULL, module, sizeof module);
    std::string folder(module);
    folder = folder.substr(0, folder.find_last_of('\\') + 1);
    ProgramDirPath("varnel.log", out);
    EXPECT_EQ(std::string(out), folder + "varnel.log");
}

} // namespace
