// The FTP password never reaches the transcript or a message box: batch runs
// against a real server, in process, with the password given by -P or only in
// the settings, succeeding and failing, with every diagnostic line on. The
// transcript's character screen is read directly from its record.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/main_window.h"
#include "core/state.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "transcript/transcript_record.h"
#include "test_support.h"
#include "ftp/session.h"
#include "app/status_window.h"

namespace {

using testsupport::Env;

const char kClass[] = "secretsMainWindow";
const char kSecret[] = "Zq7KmWp9Vx";

std::string Screen(HWND window)
{
    TranscriptBuffer* t = FindTranscript(window);
    if (!t) return std::string();
    return std::string(t->screen, sizeof t->screen);
}

// Every piece of five characters of the secret: a partial leak counts too.
void ExpectNoPieceOf(const std::string& secret, const std::string& where, const char* what)
{
    for (size_t i = 0; i + 5 <= secret.size(); ++i) {
        std::string piece = secret.substr(i, 5);
        EXPECT_EQ(where.find(piece), std::string::npos) << what << " holds \"" << piece << "\"";
    }
}

class FtpSecrets : public ::testing::Test {
protected:
    HWND window = NULL;
    std::string commandLine, commandString, file;

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = MainWindowProc;
        wc.cbWndExtra = 20;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = kClass;
        ASSERT_TRUE(testsupport::RegisterTestClass(wc));

        ZeroMemory(&g_settings, sizeof g_settings);
        lstrcpynA(g_settings.Host, Env("VARNEL_FTP_HOST").c_str(), sizeof g_settings.Host);
        lstrcpyA(g_settings.User, "tester");
        g_settings.Queue = 1;
        g_settings.FtpLock = 1;
        g_settings.FtpPassive = 1;
        g_settings.Debug = 1;        // every diagnostic line too
        g_settings.Log = 0;          // the log file is the end-to-end tests' business
        g_run.configOnly = 0;
        g_ftp.sessionOpen = 0;
        g_status.window = NULL;

        file = Env("VARNEL_TMP") + "\\job.txt";
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, "job content\r\n", 13, &written, NULL);
        CloseHandle(h);
    }

    void TearDown() override
    {
        if (window && IsWindow(window)) DestroyWindow(window);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {}
        g_commandLine = "";
    }

    // Runs the batch as start-up would have left it: the switches taken out
    // of the command line, the password in the settings record.
    void Run(const std::string& line, const std::string& words, const char* password)
    {
        lstrcpynA(g_settings.Password, password, sizeof g_settings.Password);
        commandLine = line;
        commandString = words;
        g_commandLine = commandLine.c_str();
        lstrcpynA(g_commandString, commandString.c_str(), sizeof g_commandString);
        HMENU menu = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu != NULL);
        window = CreateWindowExA(0, kClass, "test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, NULL, menu,
                                 GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(window != NULL);
    }

    static int TakeQuit()
    {
        MSG msg;
        if (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) return (int)msg.wParam;
        return -1;
    }

    void ExpectNoSecret(const std::vector<testsupport::SeenBox>& boxes, const std::string& secret)
    {
        std::string screen = Screen(window);
        ASSERT_FALSE(screen.empty());
        ExpectNoPieceOf(secret, screen, "the transcript");
        for (const auto& b : boxes) {
            ExpectNoPieceOf(secret, b.text, "a message box");
            ExpectNoPieceOf(secret, b.caption, "a message box caption");
        }
        ExpectNoPieceOf(secret, g_status.statusText, "the status line");
    }
};

// The server's account is tester/secret: a distinctive wrong password fails
// the login, whose error texts must not carry it. Given by -P, it is also in
// the command line that the transcript echoes. (The masking rule itself has
// its native table, the successful run with -P its end-to-end test.)
TEST_F(FtpSecrets, WrongPasswordIsShownNowhere)
{
    struct Case {
        const char* source;
        std::string line;
    } cases[] = {
        {"-P", std::string("-P") + kSecret + " -S " + file},
        {"the settings", "-S " + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testsupport::BoxWatcher boxes;
        Run(c.line, "-S " + file, kSecret);
        EXPECT_EQ(TakeQuit(), -1) << "the run fails";
        ASSERT_FALSE(boxes.Boxes().empty()) << "the connect box";
        ExpectNoSecret(boxes.Boxes(), kSecret);
        DestroyWindow(window);
        window = NULL;
        testsupport::Pump();
    }
}

// A long password: cut to the field, never echoed in part.
TEST_F(FtpSecrets, LongWrongPasswordIsShownNowhere)
{
    std::string secret;
    for (int i = 0; i < 30; ++i) secret += kSecret[i % (sizeof kSecret - 1)] + std::to_string(i);
    testsupport::BoxWatcher boxes;
    Run("-P" + secret + " -S " + file, "-S " + file, secret.c_str());
    EXPECT_EQ(TakeQuit(), -1);
    ExpectNoSecret(boxes.Boxes(), secret);
}

} // namespace
