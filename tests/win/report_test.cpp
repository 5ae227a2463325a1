// Reporting on a real window: transcript lines, message boxes, the status
// line and the log file, with the clock pinned to 09:05:03 on 7 March.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include "core/settings_record.h"
#include "resources/ids.h"
#include "transcript/report.h"
#include "transcript/report_lines.h"
#include "tests/win/test_support.h"
#include "tests/win/transcript_test_window.h"

namespace {

using testsupport::FullRow;
using testsupport::ScreenRow;

void PinnedClock(ReportTime* t)
{
    t->month = 3;
    t->day = 7;
    t->hour = 9;
    t->minute = 5;
    t->second = 3;
}

// A stand-in status window: remembers what statusText held each time it was
// told to show it.
std::vector<std::string> g_shownStatus;

LRESULT CALLBACK FakeStatusProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == MSG_STATUS_SHOW_TEXT) {
        g_shownStatus.push_back(g_state.statusText);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

HWND CreateFakeStatusWindow()
{
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = FakeStatusProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "FakeStatusWindow";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "FakeStatusWindow", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

std::string ReadWhole(const std::string& path, bool* exists = nullptr)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (exists) *exists = f != nullptr;
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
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
        g_state.statusWindow = NULL;
        g_shownStatus.clear();
        window = testsupport::CreateTranscriptTestWindow();
        ASSERT_TRUE(window != NULL);
        t = FindTranscript(window);
        ASSERT_TRUE(t != NULL);
    }
    void TearDown() override
    {
        if (window) DestroyWindow(window);
        if (g_state.statusWindow) DestroyWindow(g_state.statusWindow);
        g_state.statusWindow = NULL;
        SetReportClock(NULL);
        SetProgramPath(NULL);
    }
    std::string Log(bool* exists = nullptr) { return ReadWhole(logPath, exists); }

    std::string dir, logPath;
    HWND window = NULL;
    TranscriptBuffer* t = NULL;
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
    g_state.statusWindow = CreateFakeStatusWindow();
    ASSERT_TRUE(g_state.statusWindow != NULL);
    testsupport::BoxWatcher boxes;
    ReportError(window, "No route to host", 0);
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_EQ(g_shownStatus.size(), 1u);
    EXPECT_EQ(g_shownStatus[0], "Error");
    EXPECT_STREQ(g_state.statusText, "Error");
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 Error No route to host"));
    EXPECT_EQ(Log(), "03/07 09:05:03 Error No route to host\r\n");
}

TEST_F(Report, ErrorWithBoxShowsTheTextUnderTheCaption)
{
    g_state.statusWindow = CreateFakeStatusWindow();
    lstrcpyA(g_state.statusText, "before");
    testsupport::BoxWatcher boxes;
    ReportError(window, "Disk full", 1);
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Error");
    EXPECT_EQ(seen[0].text, "Disk full");
    EXPECT_TRUE(g_shownStatus.empty());
    EXPECT_STREQ(g_state.statusText, "before");
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 Error Disk full"));
    EXPECT_EQ(Log(), "03/07 09:05:03 Error Disk full\r\n");
}

TEST_F(Report, ErrorWithoutStatusWindowOnlyBeeps)
{
    lstrcpyA(g_state.statusText, "untouched");
    ReportError(window, "lost", 0);
    EXPECT_STREQ(g_state.statusText, "untouched");
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 Error lost"));
}

// An unwritable log file: one box with message 10121, then logging is off.
TEST_F(Report, UnwritableLogFileIsReportedOnce)
{
    const char* kinds[] = {"a directory of that name", "a missing program folder"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        DestroyWindow(window);
        window = testsupport::CreateTranscriptTestWindow();
        t = FindTranscript(window);
        ASSERT_TRUE(t != NULL);
        g_settings.Log = 1;
        if (kind == kinds[0]) {
            ASSERT_TRUE(CreateDirectoryA(logPath.c_str(), NULL));
        } else {
            RemoveDirectoryA(logPath.c_str());
            SetProgramPath((dir + "\\missing\\client.exe").c_str());
        }

        testsupport::BoxWatcher boxes;
        ReportInfo(window, "first", 1);
        std::vector<testsupport::SeenBox> seen = boxes.Boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, "Error");
        const std::string prefix = "Cannot open the log file varnel.log (error ";
        EXPECT_EQ(seen[0].text.substr(0, prefix.size()), prefix);
        EXPECT_NE(seen[0].text, prefix + "0)");
        EXPECT_EQ(g_settings.Log, 0);
        EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03 first"));
        EXPECT_EQ(ScreenRow(t, 1), FullRow("09:05:03 Error " + seen[0].text));
        EXPECT_EQ(std::string(g_state.scratchText), seen[0].text);

        ReportInfo(window, "second", 1);
        ReportError(window, "third", 0);
        EXPECT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(ScreenRow(t, 2), FullRow("09:05:03 second"));
        EXPECT_EQ(ScreenRow(t, 3), FullRow("09:05:03 Error third"));
    }
    bool exists = true;
    Log(&exists);
    EXPECT_FALSE(exists);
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
        EXPECT_STREQ(g_state.scratchText, c.text);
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
        expected += "03/07 09:05:03 info\r\n03/07 09:05:03 Error boxed\r\n";
    }
    EXPECT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(Log(), expected);
    DestroyWindow(bare);
}

TEST_F(Report, LongTextsAreCutAndNeverTakenAsFormats)
{
    std::string huge(5000, 'c');
    huge.replace(0, 6, "%s%n%d");
    ReportInfo(window, huge.c_str(), 1);
    // 255 characters: two full rows and 55 cells, then the line end.
    const std::string info = ("09:05:03 " + huge).substr(0, 255);
    EXPECT_EQ(ScreenRow(t, 0), info.substr(0, 100));
    EXPECT_EQ(ScreenRow(t, 1), info.substr(100, 100));
    EXPECT_EQ(ScreenRow(t, 2), FullRow(info.substr(200)));
    EXPECT_EQ(t->geometry.cursorRow, 3);

    testsupport::BoxWatcher boxes;
    ReportError(window, huge.c_str(), 1);
    const std::string error = ("09:05:03 Error " + huge).substr(0, 1023);
    for (int r = 0; r < 10; r++) EXPECT_EQ(ScreenRow(t, 3 + r), error.substr(r * 100, 100));
    EXPECT_EQ(ScreenRow(t, 13), FullRow(error.substr(1000)));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 20), huge.substr(0, 20));

    EXPECT_EQ(Log(), "03/07 " + info + "\r\n03/07 " + error + "\r\n");
}

TEST_F(Report, ErrorCaptionIsLoadedOnceAvailable)
{
    // Runs in a fresh process (each case does): the caption has not been loaded.
    HINSTANCE library = g_state.resourceLibrary;
    g_state.resourceLibrary = NULL;
    ReportError(window, "early", 0);
    EXPECT_EQ(ScreenRow(t, 0), FullRow("09:05:03  early"));   // empty caption: two blanks
    g_state.resourceLibrary = library;
    ReportError(window, "later", 0);
    EXPECT_EQ(ScreenRow(t, 1), FullRow("09:05:03 Error later"));
    EXPECT_EQ(Log(), "03/07 09:05:03  early\r\n03/07 09:05:03 Error later\r\n");
}

TEST_F(Report, StatusTextGoesToTheStatusWindowOnly)
{
    lstrcpyA(g_state.statusText, "kept");
    SetStatusText("ignored without a status window");
    EXPECT_STREQ(g_state.statusText, "kept");

    g_state.statusWindow = CreateFakeStatusWindow();
    SetStatusText("Connecting");
    ASSERT_EQ(g_shownStatus.size(), 1u);
    EXPECT_EQ(g_shownStatus[0], "Connecting");

    const std::string longText(200, 's');
    SetStatusText(longText.c_str());
    EXPECT_EQ(std::string(g_state.statusText), longText.substr(0, 83));
    SetStatusText(g_state.statusText);   // its own buffer: shown again, unchanged
    EXPECT_EQ(std::string(g_state.statusText), longText.substr(0, 83));
    EXPECT_EQ(g_shownStatus.size(), 3u);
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
    char small[8];
    ProgramDirPath("a.log", small, sizeof small);
    EXPECT_STREQ(small, "C:\\tool");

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
