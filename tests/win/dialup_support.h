// The simulated dial-up service (testbin\rasapi32.dll) bound in-process, with
// its script and record files in the test's scratch folder.
#ifndef VARNEL_DIALUP_SUPPORT_H
#define VARNEL_DIALUP_SUPPORT_H

#include <windows.h>
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "core/state.h"
#include "core/catalogue.h"
#include "dialup/dialup.h"
#include "dialup/ras_types.h"
#include "core/settings_record.h"
#include "transcript/transcript.h"
#include "transcript/transcript_record.h"
#include "test_support.h"

namespace dialtest {

inline std::string ScratchPath(const char* name)
{
    return testsupport::Env("VARNEL_TMP") + "\\" + name;
}

// Loads the simulator and binds the five functions as start-up
// does; scripts and records go to files of the test's own.
class SimDialUp {
public:
    SimDialUp()
        : script_(ScratchPath("ras_script.txt")), record_(ScratchPath("ras_record.txt"))
    {
        SetEnvironmentVariableA("VARNEL_RAS_SCRIPT", script_.c_str());
        SetEnvironmentVariableA("VARNEL_RAS_RECORD", record_.c_str());
        DeleteFileA(record_.c_str());
        Script("");
        // Wine prefers its own rasapi32 for that file name even when given a
        // full path, so the simulator is loaded from a copy under another name.
        std::string copy = ScratchPath("simras.dll");
        CopyFileA((testsupport::Env("VARNEL_TESTBIN") + "\\rasapi32.dll").c_str(), copy.c_str(),
                  FALSE);
        module_ = LoadLibraryA(copy.c_str());
        if (!module_) return;
        BindDialUpFunctions(module_);
        g_dialUp.available = 1;
    }
    ~SimDialUp()
    {
        BindDialUpFunctions(NULL);
        g_dialUp.available = 0;
        // The module stays loaded: a dial's reporting thread may still run.
    }
    bool Loaded() const { return module_ != NULL; }
    void Script(const std::string& text)
    {
        std::ofstream(script_, std::ios::binary) << text;
    }
    std::vector<std::string> Record() const
    {
        std::vector<std::string> lines;
        std::ifstream in(record_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // Record lines starting with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : Record())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }

private:
    std::string script_;
    std::string record_;
    HMODULE module_ = NULL;
};

// A hidden main window with a transcript, so that report lines can be read.
class MainWindow {
public:
    MainWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "dialtestMain";
        wc.cbWndExtra = sizeof(void*);
        EXPECT_TRUE(testsupport::RegisterTestClass(wc));
        window_ = CreateWindowA("dialtestMain", "main", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                NULL, NULL, wc.hInstance, NULL);
        if (window_) CreateTranscript(window_);
        g_run.mainWindow = window_;
    }
    ~MainWindow()
    {
        g_run.mainWindow = NULL;
        if (window_) {
            DestroyTranscript(window_);
            DestroyWindow(window_);
        }
    }
    HWND Handle() const { return window_; }
    // The transcript's lines so far, trailing blanks cut.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        TranscriptBuffer* t = FindTranscript(window_);
        if (!t) return lines;
        int rows = t->geometry.cursorRow + (t->geometry.cursorColumn > 0 ? 1 : 0);
        for (int r = 0; r < rows && r < kScreenRows; r++) {
            std::string row(t->screen + r * kScreenColumns, kScreenColumns);
            size_t end = row.find_last_not_of(" \0", std::string::npos, 2);
            lines.push_back(end == std::string::npos ? std::string() : row.substr(0, end + 1));
        }
        return lines;
    }

private:
    HWND window_ = NULL;
};

// The text of a line after its "hh:mm:ss " time; "" when it has none.
inline std::string AfterTime(const std::string& line)
{
    if (line.size() < 9 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return "";
    return line.substr(9);
}

inline std::string Catalogue(UINT id)
{
    char buf[256];
    LoadCatalogueText(id, buf, sizeof buf);
    return buf;
}

using testsupport::WaitForDialog;

// Waits until `dialog` is gone; false after `timeoutMs`.
inline bool WaitGone(HWND dialog, DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    while (IsWindow(dialog)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(5);
    }
    return true;
}

// Waits until control `id` of `dialog` shows `text`, or the dialog is gone.
inline bool WaitForText(HWND dialog, int id, const std::string& text, DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (!IsWindow(dialog)) return false;
        char buf[256] = "";
        GetDlgItemTextA(dialog, id, buf, sizeof buf);
        if (text == buf) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(5);
    }
}

}

#endif
