// The main window and the batch run, in process: the window is created from
// the real menu over the product's window procedure and driven with messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/main_window.h"
#include "app/cmdline.h"
#include "app/startup.h"
#include "core/state.h"
#include "core/catalogue.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "transcript/transcript_record.h"
#include "test_support.h"
#include "ftp/session.h"
#include "app/status_window.h"
#include "app/menu_state.h"

namespace {

const char kClass[] = "varnelWClass";

std::string ScreenText(HWND window)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return std::string();
    std::string out;
    for (int row = 0; row < kScreenRows; ++row) {
        std::string line(t->screen + row * kScreenColumns, kScreenColumns);
        size_t end = line.find_last_not_of(' ');
        out += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
    }
    return out;
}

class MainWindow : public ::testing::Test {
protected:
    HWND window = NULL;
    std::string commandLine;

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc;
            ZeroMemory(&wc, sizeof wc);
            wc.lpfnWndProc = MainWindowProc;
            wc.cbWndExtra = MAIN_WINDOW_EXTRA_BYTES;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
            wc.lpszClassName = kClass;
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        ZeroMemory(&g_settings, sizeof g_settings);
        // No server answers here: 127.0.0.0/8 with nothing listening on 21.
        lstrcpyA(g_settings.Host, "127.254.254.254");
        lstrcpyA(g_settings.User, "tester");
        lstrcpyA(g_settings.Password, "secret");
        g_settings.FtpPassive = 1;
        g_run.configOnly = 0;
        g_run.unattended = 0;
        g_ftp.sessionOpen = 0;
        g_status.window = NULL;
        g_selectedFile[0] = '\0';
        g_commandString[0] = '\0';
        g_commandLine = "";
        Discard();
        MakeWordFiles();
    }
    void TearDown() override
    {
        g_status.window = NULL;
        if (window && IsWindow(window)) DestroyWindow(window);
        Discard();
        RemoveWordFiles();
    }

    // The plain words of these runs name list files that exist, each naming
    // a file that exists, in a folder of the test's own made current: the
    // run checks them before it connects, so its failure is the connect's.
    std::string previous_, folder_;
    const std::vector<std::string> words_ = {"list.txt", "first", "second", "word", "data.txt"};
    void MakeWordFiles()
    {
        char temp[MAX_PATH], cwd[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
        ASSERT_NE(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
        previous_ = cwd;
        folder_ = std::string(temp) + "varnel-main-window-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), NULL);
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
        for (const std::string& w : words_) {
            HANDLE f = CreateFileA(w.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            const char line[] = "data.txt\r\n";
            DWORD put = 0;
            WriteFile(f, line, sizeof line - 1, &put, NULL);
            CloseHandle(f);
        }
    }
    void RemoveWordFiles()
    {
        if (folder_.empty()) return;
        SetCurrentDirectoryA(previous_.c_str());
        for (const std::string& w : words_) DeleteFileA((folder_ + "\\" + w).c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    // Creates the window; a non-empty command string runs during creation.
    void Create(const char* line, const char* commandString)
    {
        commandLine = line;
        g_commandLine = commandLine.c_str();
        lstrcpynA(g_commandString, commandString, sizeof g_commandString);
        HMENU menu = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu != NULL);
        window = CreateWindowExA(0, kClass, "test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, NULL, menu,
                                 GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(window != NULL);
    }

    UINT MenuFlags(int id) { return GetMenuState(GetMenu(window), id, MF_BYCOMMAND); }
    bool MenuEnabled(int id) { return (MenuFlags(id) & (MF_GRAYED | MF_DISABLED)) == 0; }

    // Exit code of a posted quit request, or -1 when none is waiting.
    static int TakeQuit()
    {
        MSG msg;
        if (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) return (int)msg.wParam;
        return -1;
    }
    // A posted menu command waiting for the main window, or 0.
    WPARAM TakeCommand()
    {
        MSG msg;
        if (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) return msg.wParam;
        return 0;
    }
    static void Discard()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {}
    }
};

// A run that cannot connect fails: the window is shown, 10108 is enabled and
// the program does not quit.
TEST_F(MainWindow, FailedRunShowsTheWindowAndEnablesRunAgain)
{
    testsupport::BoxWatcher boxes;
    Create("list.txt", "list.txt");
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(MenuEnabled(CMD_RUN_AGAIN));
    EXPECT_EQ(TakeQuit(), -1);
    EXPECT_EQ(g_ftp.sessionOpen, 0);
    EXPECT_TRUE(g_status.window == NULL) << "the status window is closed after the failure";
    EXPECT_STREQ(g_selectedFile, "list.txt");
}

TEST_F(MainWindow, RunAgainStartsTheLineFromItsFirstWord)
{
    testsupport::BoxWatcher boxes;
    Create("first second", "first second");
    EXPECT_STREQ(g_selectedFile, "first");
    lstrcpyA(g_selectedFile, "something else");
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_STREQ(g_selectedFile, "first") << "the run starts again at the first word and stops there";
}

TEST_F(MainWindow, EchoMasksThePasswordAndBadSwitchStopsTheRun)
{
    testsupport::BoxWatcher boxes;
    Create("-Psecret123 -x after", "-x after");
    std::string screen = ScreenText(window);
    EXPECT_NE(screen.find("-P*****"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("secret123"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ecret"), std::string::npos) << screen;
    // Message 10143 naming the word that is wrong in a box, then 10144.
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, std::string(Formatted(IDS_BAD_SWITCH, "-x").c_str()));
    char follow[256];
    LoadCatalogueText(IDS_BAD_SWITCH_FOLLOW, follow, sizeof follow);
    EXPECT_NE(screen.find(follow), std::string::npos) << screen;
    EXPECT_STREQ(g_selectedFile, "") << "the word behind the switch is not handled";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(MenuEnabled(CMD_RUN_AGAIN));
    EXPECT_EQ(TakeQuit(), -1);
}

// A command line much longer than an information line: echoed in several
// lines, one after the other, nothing overruns, the password still hidden.
TEST_F(MainWindow, LongCommandLineEchoGoesOnInFurtherLines)
{
    std::string line = "-Ptopsecret " + std::string(3000, 'w');
    Create(line.c_str(), "");
    SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
    std::string screen = ScreenText(window);
    EXPECT_NE(screen.find(Formatted(IDS_COMMAND_RUN, "-P*****").c_str()), std::string::npos) << screen;
    EXPECT_EQ(screen.find("topsecret"), std::string::npos);
    std::string more = Formatted(IDS_COMMAND_RUN_MORE, "").c_str();
    size_t pieces = 0;
    for (size_t at = screen.find(more); at != std::string::npos; at = screen.find(more, at + 1)) ++pieces;
    EXPECT_GE(pieces, 3000u / 160u) << screen;
    EXPECT_EQ(TakeQuit(), 1);
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The run ends with one summary line: files and bytes moved, and the exit
// code it gives. A failed run that waits at its window has no exit code yet:
// its line comes when the program ends, or not at all when a later run
// ends the program with its own.
TEST_F(MainWindow, RunEndsWithItsSummaryLine)
{
    testsupport::BoxWatcher boxes;
    g_run.filesMoved = 7;
    g_run.bytesMoved = 9;
    Create("list.txt", "list.txt");
    const std::string head = Formatted(IDS_RUN_SUMMARY, 0UL, "", 0).c_str();
    const std::string summaryHead = head.substr(0, head.find(':') + 1);
    EXPECT_EQ(Count(ScreenText(window), summaryHead), 0u) << ScreenText(window);
    ReportRunEnd(0);
    std::string screen = ScreenText(window);
    EXPECT_NE(screen.find(Formatted(IDS_RUN_SUMMARY, 0UL, "0", 0).c_str()), std::string::npos)
        << "the counts are the run's own, and a failed run gives 0\n" << screen;
    ReportRunEnd(0);
    EXPECT_EQ(Count(ScreenText(window), summaryHead), 1u) << "written once";

    // Failed, then run again with a good line: one summary, the good one's.
    DestroyWindow(window);
    Discard();
    Create("list.txt", "list.txt");
    g_commandString[0] = '\0';
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_EQ(TakeQuit(), 1);
    ReportRunEnd(1);
    screen = ScreenText(window);
    EXPECT_EQ(Count(screen, summaryHead), 1u) << screen;
    EXPECT_NE(screen.find(Formatted(IDS_RUN_SUMMARY, 0UL, "0", 1).c_str()), std::string::npos) << screen;
    DestroyWindow(window);
    Discard();
    Create("", "");
    SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
    EXPECT_NE(ScreenText(window).find(Formatted(IDS_RUN_SUMMARY, 0UL, "0", 1).c_str()), std::string::npos);
    EXPECT_EQ(TakeQuit(), 1);
}

// -Q: a failed run shows no window and waits for nobody; it ends with 0.
TEST_F(MainWindow, UnattendedFailedRunEndsByItselfWithZero)
{
    testsupport::BoxWatcher boxes;
    g_run.unattended = 1;
    Create("-Q list.txt", "list.txt");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TakeQuit(), 0);
    EXPECT_TRUE(g_status.window == NULL);
}

// A switch value longer than its setting holds: nothing is run (no connect,
// no word taken), the error names the switch, Run again is not offered (it
// would meet the same cut), and the program waits for the user.
TEST_F(MainWindow, CutSwitchValueFailsTheRunVisibly)
{
    testsupport::BoxWatcher boxes;
    commandLine = "-U" + std::string(100, 'u') + " -S a.txt";
    g_commandLine = commandLine.c_str();
    ParseCommandLine();
    ASSERT_EQ(CommandLineCuts(), CMDLINE_CUT_USER);
    HMENU menu = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
    window = CreateWindowExA(0, kClass, "test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, NULL, menu,
                             GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(window != NULL);
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Formatted(IDS_CMDLINE_VALUE_CUT, "-U", (int)sizeof g_settings.User - 1).c_str());
    EXPECT_STREQ(g_selectedFile, "") << "no word was taken";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(MenuEnabled(CMD_RUN_AGAIN));
    EXPECT_EQ(TakeQuit(), -1);
}

// A file name longer than selectedFile holds stops the run before it
// connects: cut, it would name another file.
TEST_F(MainWindow, OverLongFileNameStopsTheRun)
{
    testsupport::BoxWatcher boxes;
    std::string words = "-S " + std::string(600, 'f') + " -S b.txt";
    Create(words.c_str(), words.c_str());
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Formatted(IDS_CMDLINE_NAME_CUT, (int)sizeof g_selectedFile - 1).c_str());
    EXPECT_EQ(g_ftp.sessionOpen, 0);
    EXPECT_TRUE(g_status.window == NULL);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(TakeQuit(), -1);
}

// Run again is refused while the status window is open: it arrives in the
// middle of an operation through the transfer's message loop.
TEST_F(MainWindow, RunAgainIsRefusedWhileTheStatusWindowIsOpen)
{
    testsupport::BoxWatcher boxes;
    Create("first", "first");
    ASSERT_TRUE(MenuEnabled(CMD_RUN_AGAIN));
    lstrcpyA(g_selectedFile, "untouched");
    HWND fakeStatus = CreateWindowExA(0, "STATIC", "status", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    g_status.window = fakeStatus;
    size_t before = boxes.Count();
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_STREQ(g_selectedFile, "untouched") << "a run started inside the operation";
    EXPECT_EQ(boxes.Count(), before);
    g_status.window = NULL;
    DestroyWindow(fakeStatus);
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_STREQ(g_selectedFile, "first");
}

TEST_F(MainWindow, EmptyCommandStringOnlyEchoesAndQuitsWithOne)
{
    Create("", "");
    EXPECT_EQ(TakeQuit(), -1) << "an interactive start runs nothing";
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_EQ(TakeQuit(), 1);
    g_run.configOnly = 1;
    SendMessageA(window, WM_COMMAND, CMD_RUN_AGAIN, 0);
    EXPECT_EQ(TakeQuit(), -1) << "a configuration run leaves the end to the settings dialog";
}

TEST_F(MainWindow, ConfigSwitchPostsTheSettingsCommandAndDoesNotQuit)
{
    Create("-C", "-C");
    EXPECT_EQ(g_run.configOnly, 1);
    EXPECT_EQ(TakeCommand(), (WPARAM)CMD_SETTINGS);
    EXPECT_EQ(TakeQuit(), -1);
    EXPECT_FALSE(IsWindowVisible(window)) << "the window stays hidden";
    EXPECT_TRUE(g_status.window == NULL);
}

// Cancels every settings dialog of this process from a thread, counting them.
class SettingsWatcher : public testsupport::DialogWatcher {
public:
    SettingsWatcher() : DialogWatcher({IDC_CFG_HOST}, IDCANCEL, IDC_CFG_HOST) {}
    int Seen() { return (int)Count(); }
};

// "-Cword": the word after the switch is a plain word of its own. Its failure
// shows an error box, whose message loop must not open the settings dialog in
// the middle of the run: the dialog comes after the run.
TEST_F(MainWindow, ConfigSwitchGluedToAWordHandlesTheWord)
{
    testsupport::BoxWatcher boxes;
    SettingsWatcher settings;
    Create("-Cword", "-Cword");
    EXPECT_EQ(g_run.configOnly, 1);
    EXPECT_STREQ(g_selectedFile, "word");
    EXPECT_GE(boxes.Count(), 1u) << "the failed connect is reported";
    EXPECT_EQ(settings.Seen(), 0) << "the settings dialog opened during the run";
    EXPECT_EQ(TakeCommand(), (WPARAM)CMD_SETTINGS) << "the settings command waits for the message loop";
}

// -C with a word that fails: the settings dialog still opens after the run,
// and closing it ends the program with 0, not the 1 of a good run.
TEST_F(MainWindow, FailedConfigurationRunEndsWithZeroWhenTheDialogCloses)
{
    testsupport::BoxWatcher boxes;
    Create("-C word", "-C word");
    EXPECT_EQ(g_run.configOnly, 1);
    EXPECT_TRUE(IsWindowVisible(window)) << "the failure is in view";
    ASSERT_EQ(TakeCommand(), (WPARAM)CMD_SETTINGS);
    EXPECT_EQ(TakeQuit(), -1);
    {
        SettingsWatcher settings;
        SendMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);
        EXPECT_EQ(settings.Seen(), 1);
    }
    EXPECT_EQ(TakeQuit(), 0);
    EXPECT_EQ(g_run.configOnly, 1);
}

TEST_F(MainWindow, GoodConfigurationRunEndsWithOneWhenTheDialogCloses)
{
    Create("-C", "-C");
    ASSERT_EQ(TakeCommand(), (WPARAM)CMD_SETTINGS);
    {
        SettingsWatcher settings;
        SendMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);
        EXPECT_EQ(settings.Seen(), 1);
    }
    EXPECT_EQ(TakeQuit(), 1);
}

// While the status window is open, none of the ways of closing the window,
// nor Exit, does anything; once it is gone, closing destroys the window and
// quits with 0.
TEST_F(MainWindow, ClosingIsRefusedWhileTheStatusWindowIsOpen)
{
    Create("", "");
    HWND fakeStatus = CreateWindowExA(0, "STATIC", "status", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    g_status.window = fakeStatus;
    SendMessageA(window, WM_CLOSE, 0, 0);
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageA(window, WM_COMMAND, CMD_EXIT, 0);
    SendMessageA(window, WM_COMMAND, CMD_VIEW_LOG, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(TakeQuit(), -1);

    g_status.window = NULL;
    DestroyWindow(fakeStatus);
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(TakeQuit(), 0);
}

// The real status window says why the window stays: every way of closing,
// and Exit, puts the same note under its progress line.
TEST_F(MainWindow, ARefusedCloseSaysWhyInTheStatusWindow)
{
    Create("", "");
    OpenStatusWindow(window, "");
    ASSERT_TRUE(g_status.window != NULL);
    const std::string why = Loaded(IDS_CLOSE_WAITS).c_str();
    ASSERT_FALSE(why.empty());
    const struct { UINT message; WPARAM wParam; } ways[] = {
        {WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}, {WM_COMMAND, CMD_EXIT}};
    for (const auto& way : ways) {
        SetDlgItemTextA(g_status.window, IDC_STATUS_THIRD, "");
        SendMessageA(window, way.message, way.wParam, 0);
        char shown[256];
        GetDlgItemTextA(g_status.window, IDC_STATUS_THIRD, shown, sizeof shown);
        EXPECT_EQ(shown, why) << way.message;
        EXPECT_TRUE(IsWindow(window));
    }
    // The next step of the operation starts with the line empty again.
    ResetStatusWindow();
    char shown[256];
    GetDlgItemTextA(g_status.window, IDC_STATUS_THIRD, shown, sizeof shown);
    EXPECT_STREQ(shown, "");
    CloseStatusWindow(window);
    EXPECT_EQ(TakeQuit(), -1);
}

std::string WindowTitle(HWND window)
{
    char text[256];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The title follows the session with the menu states: the login it was
// opened with while open, the program's name once it is closed.
TEST_F(MainWindow, TitleShowsTheServerAndUserWhileTheSessionIsOpen)
{
    Create("", "");
    ASSERT_EQ(g_run.mainWindow, window);
    const std::string plain = Loaded(IDS_TITLE).c_str();
    SetWindowTextA(window, plain.c_str());
    char dash[4];
    if (!AnsiCharacter(0x2014, dash, sizeof dash)) lstrcpyA(dash, "-");
    const std::string open = plain + " " + dash + " tester@127.254.254.254";

    g_ftp.sessionOpen = 1;
    SetMenuState(window, MENU_SESSION_OPEN);
    EXPECT_EQ(WindowTitle(window), open);
    // Settings changed while connected are not what the window is connected to.
    lstrcpyA(g_settings.Host, "other.example.com");
    SetMenuState(window, MENU_STATUS_CLOSING);
    EXPECT_EQ(WindowTitle(window), open);
    // A session that ended (Disconnect, or lost during a transfer) at the
    // next state change.
    g_ftp.sessionOpen = 0;
    SetMenuState(window, MENU_STATUS_CLOSING);
    EXPECT_EQ(WindowTitle(window), plain);
    g_ftp.sessionOpen = 1;
    SetMenuState(window, MENU_SESSION_OPEN);
    EXPECT_EQ(WindowTitle(window), plain + " " + dash + " tester@other.example.com");
    g_ftp.sessionOpen = 0;
    SetMenuState(window, MENU_NO_SESSION);
    EXPECT_EQ(WindowTitle(window), plain);
}

// The middle dot and the dash are used only where the code page has them.
TEST(AnsiCharacters, OnlyWhatTheCodePageHolds)
{
    char out[4] = "x";
    EXPECT_EQ(AnsiCharacter(L'A', out, sizeof out), 1);
    EXPECT_STREQ(out, "A");
    EXPECT_EQ(AnsiCharacter(0x4E00, out, sizeof out), GetACP() == 936 || GetACP() == 950 ? 1 : 0);
    if (GetACP() == 1252) {
        EXPECT_EQ(AnsiCharacter(0x00B7, out, sizeof out), 1);
        EXPECT_STREQ(out, "\xB7");
        EXPECT_EQ(AnsiCharacter(0x2014, out, sizeof out), 1);
        EXPECT_STREQ(out, "\x97");
        EXPECT_EQ(AnsiCharacter(0x0416, out, sizeof out), 0);   // Cyrillic: no best fit either
        EXPECT_STREQ(out, "");
    }
    EXPECT_EQ(AnsiCharacter(L'A', out, 1), 0) << "no room for it and its terminator";
}

TEST_F(MainWindow, ExitQuitsWithZeroWithoutDestroyingTheWindow)
{
    Create("", "");
    SendMessageA(window, WM_COMMAND, CMD_EXIT, 0);
    EXPECT_EQ(TakeQuit(), 0);
    EXPECT_TRUE(IsWindow(window));
}

// Edit > Copy puts the transcript's lines on the clipboard.
TEST_F(MainWindow, CopyCommandPutsTheTranscriptOnTheClipboard)
{
    Create("", "");
    SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
    ASSERT_EQ(TakeQuit(), 1);
    ASSERT_TRUE(OpenClipboard(window));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(SendMessageA(window, WM_COMMAND, CMD_COPY, 0), 0);
    ASSERT_TRUE(OpenClipboard(window));
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string text;
    if (data) {
        const char* p = static_cast<const char*>(GlobalLock(data));
        if (p) text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    std::string echo = Formatted(IDS_COMMAND_RUN, "").c_str();
    echo.erase(echo.find_last_not_of(' ') + 1);   // rows are copied without trailing blanks
    EXPECT_NE(text.find(echo), std::string::npos) << text;
    EXPECT_NE(text.find(Formatted(IDS_RUN_SUMMARY, 0UL, "0", 1).c_str()), std::string::npos) << text;
}

// Commands without an action, and identifiers outside the menu's range, are
// left to the default handling: nothing happens.
TEST_F(MainWindow, CommandsWithoutActionDoNothing)
{
    Create("", "");
    for (WPARAM id : {(WPARAM)CMD_NONE_10102, (WPARAM)CMD_NONE_10109, (WPARAM)10112, (WPARAM)CMD_NONE_10113,
                      (WPARAM)10116, (WPARAM)CMD_NONE_10120, (WPARAM)CMD_NONE_10121, (WPARAM)9999}) {
        EXPECT_EQ(SendMessageA(window, WM_COMMAND, id, 0), 0) << id;
    }
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(TakeQuit(), -1);
    EXPECT_TRUE(g_status.window == NULL);
}

} // namespace
