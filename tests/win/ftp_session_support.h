// The one support header of the FTP suites (session, job directory and
// transfers): local files, the test server's command log and fault table,
// and for the session and job-directory tests a hidden main window with the
// real menu, a stand-in status window that records every status line, and
// the log file as the record of report lines.
#ifndef VARNEL_FTP_SESSION_SUPPORT_H
#define VARNEL_FTP_SESSION_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>
#include <string>
#include <vector>

#include "test_support.h"
#include "app/connect.h"
#include "core/state.h"
#include "core/catalogue.h"
#include "ftp/session.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "transcript/report.h"
#include "dialup/dialup.h"
#include "app/status_window.h"

namespace ftptest {

using testsupport::Env;

using testsupport::ReadWholeFile;

// Replaces whatever the file held. The ASSERTs return from this helper only, so after a failure
// the calling test still runs on, already marked as failed.
inline void WriteWholeFile(const std::string& path, const std::string& data)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    // Empty data needs no write: CREATE_ALWAYS has already left a file of zero length.
    if (!data.empty()) {
        ASSERT_TRUE(WriteFile(h, data.data(), (DWORD)data.size(), &written, NULL));
    }
    CloseHandle(h);
}

inline bool IsDirectory(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first comparison a missing path
    // would pass as a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One command the server received.
struct Command {
    std::string cmd;
    std::string arg;
    double t = 0;
};

// Not a JSON parser: it takes the first `"key": "` with exactly one space after the colon. A
// missing key and an empty value both give "".
inline std::string JsonText(const std::string& line, const std::string& key)
{
    std::string pat = "\"" + key + "\": \"";
    size_t p = line.find(pat);
    if (p == std::string::npos) return "";
    p += pat.size();
    std::string out;
    while (p < line.size() && line[p] != '"') {
        // Drops the backslash and takes the next character as it stands: \" gives a quote and does
        // not end the value, while \n gives the letter n.
        if (line[p] == '\\' && p + 1 < line.size()) ++p;
        out += line[p++];
    }
    return out;
}

// atof stops at the first character that is no part of a number, so the comma or brace behind the
// value needs no trimming. A missing key gives 0.
inline double JsonNumber(const std::string& line, const std::string& key)
{
    std::string pat = "\"" + key + "\": ";
    size_t p = line.find(pat);
    return p == std::string::npos ? 0 : atof(line.c_str() + p + pat.size());
}

// Reads the log anew at each call and keeps its order, so a test can note the size before a step
// and look only at the entries from that index on.
inline std::vector<Command> ServerCommands()
{
    std::vector<Command> out;
    std::string log = ReadWholeFile(Env("VARNEL_FTP_LOG"));
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // A last line without a line end still counts; start then passes the size and the loop
        // ends.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty()) {
            Command c;
            c.cmd = JsonText(line, "cmd");
            c.arg = JsonText(line, "arg");
            c.t = JsonNumber(line, "t");
            out.push_back(c);
        }
        start = end + 1;
    }
    return out;
}

// Commands named `cmd` whose argument ends with `argEnd` ("" for all).
inline std::vector<Command> Matching(const std::vector<Command>& all, const std::string& cmd,
                                     const std::string& argEnd = "")
{
    std::vector<Command> out;
    for (const Command& c : all) {
        if (c.cmd != cmd) continue;
        // The length check must come first, or the unsigned subtraction would wrap. With
        // "/up/r.bin" and "r.bin", 9 - 5 = 4, and the five characters from index 4 are compared.
        if (c.arg.size() < argEnd.size() ||
            c.arg.compare(c.arg.size() - argEnd.size(), argEnd.size(), argEnd) != 0) continue;
        out.push_back(c);
    }
    return out;
}

// Replaces the whole table, so "{}" takes back the faults set before.
inline void SetFaults(const std::string& json)
{
    WriteWholeFile(Env("VARNEL_FTP_FAULTS"), json);
}

inline std::string Catalogue(UINT id)
{
    char buf[1024];
    LoadCatalogueText(id, buf, sizeof buf);
    return buf;
}

// The frame every session and job-directory test runs in.
class SessionFixture : public ::testing::Test {
protected:
    // When an ASSERT fails here, the test body is skipped but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary());
        host_ = Env("VARNEL_FTP_HOST");
        root_ = Env("VARNEL_FTP_ROOT");
        tmp_ = Env("VARNEL_TMP");
        ASSERT_FALSE(host_.empty());
        ASSERT_FALSE(root_.empty());
        ASSERT_FALSE(tmp_.empty());

        // The settings are global and outlive a test: clearing them first keeps one test's proxy,
        // timeout or debug flag out of the next.
        memset(&g_settings, 0, sizeof g_settings);
        lstrcpynA(g_settings.Host, host_.c_str(), sizeof g_settings.Host);
        lstrcpyA(g_settings.User, "tester");
        lstrcpyA(g_settings.Password, "secret");
        g_settings.Log = 1;
        g_settings.Queue = 1;
        g_settings.FtpLock = 1;
        g_ftp.sessionOpen = 0;
        g_ftp.remoteDirReady = 0;
        g_dialUp.dialedHere = 0;
        g_run.rdocsMode = 0;
        g_dialUp.available = 0;
        g_ftp.Close();
        SetProgramPath((tmp_ + "\\varnel.exe").c_str());

        HINSTANCE instance = GetModuleHandleA(NULL);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = instance;
        wc.lpszClassName = "FtpSessionTestMain";
        ASSERT_TRUE(testsupport::RegisterTestClass(wc));
        // Needs the resource library loaded above. Once the window is created with this menu,
        // destroying the window frees it too.
        HMENU menu = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu);
        main_ = CreateWindowA("FtpSessionTestMain", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                              NULL, menu, instance, NULL);
        ASSERT_TRUE(main_);
        ASSERT_TRUE(status_.window);
        g_run.mainWindow = main_;
        g_status.window = status_.window;
    }

    void TearDown() override
    {
        // Comes first, while the main window and the status window it may still use exist.
        CloseSession(main_);
        g_status.window = NULL;
        g_run.mainWindow = NULL;
        if (main_) DestroyWindow(main_);
        SetProgramPath(NULL);
        g_settings.Log = 0;
    }

    // Report lines so far, as the log file holds them ("MM/DD HH:MM:SS text").
    std::vector<std::string> LogLines()
    {
        // The prefix is 5 + 1 + 8 + 1 = 15 characters; shorter lines are left out.
        std::vector<std::string> out;
        std::string log = ReadWholeFile(tmp_ + "\\varnel.log");
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Drop "MM/DD HH:MM:SS ".
            if (line.size() >= 15) out.push_back(line.substr(15));
            start = end + 1;
        }
        return out;
    }

    static bool Contains(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& l : lines) if (l == text) return true;
        return false;
    }

    // 1 for an enabled item, 0 for a grayed one. An unknown command also gives 0, since
    // GetMenuState then returns -1, which has every bit set.
    int MenuItemState(int command)
    {
        return (GetMenuState(GetMenu(main_), command, MF_BYCOMMAND) & MF_GRAYED) ? 0 : 1;
    }

    std::string host_, root_, tmp_;
    // Stays NULL if SetUp stops early, which TearDown checks before destroying it.
    HWND main_ = NULL;
    testsupport::StatusStandIn status_;
    // Status lines put up while the test runs.
    std::vector<std::string>& StatusLines() { return status_.shown; }
};

} // namespace ftptest

#endif
