// Helpers shared by the Windows-side in-process tests.
#ifndef VARNEL_TEST_SUPPORT_H
#define VARNEL_TEST_SUPPORT_H

#include <windows.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "core/state.h"
#include "core/catalogue.h"

namespace testsupport {

// An environment variable set by the test runner ("" when absent).
inline std::string Env(const char* name)
{
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return (n > 0 && n < sizeof buf) ? std::string(buf) : std::string();
}

// Directory of the built product (varnel.exe, langftp.dll).
inline std::string BinDir()
{
    std::string d = Env("VARNEL_BIN");
    if (!d.empty()) return d;
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string p(path);
    p = p.substr(0, p.find_last_of('\\'));         // ...\build\testbin
    return p.substr(0, p.find_last_of('\\')) + "\\bin";
}

// Loads the built resource library into g_state.resourceLibrary (once).
inline HMODULE LoadResourceLibrary()
{
    if (!g_state.resourceLibrary)
        g_state.resourceLibrary = LoadLibraryA((BinDir() + "\\langftp.dll").c_str());
    return g_state.resourceLibrary;
}

// Delivers every waiting message of this thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A message box seen (and answered) by BoxWatcher.
struct SeenBox {
    std::string caption;
    std::string text;
};

// Answers every message box of this process from a thread of its own, so that
// code under test that shows one (error boxes, questions) does not block the
// test. Message boxes are told from other dialogs by their text control
// (0xFFFF) and icon control (1088). `answer` is the button pressed (IDOK for
// OK boxes; for Yes/No boxes pass IDYES or IDNO).
class BoxWatcher {
public:
    explicit BoxWatcher(int answer = IDOK) : answer_(answer), stop_(false),
        thread_([this] { Run(); }) {}
    ~BoxWatcher() { stop_ = true; thread_.join(); }
    std::vector<SeenBox> Boxes()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return boxes_;
    }
    size_t Count() { return Boxes().size(); }
    void SetAnswer(int answer) { answer_ = answer; }

private:
    static BOOL CALLBACK Visit(HWND w, LPARAM p)
    {
        BoxWatcher* self = reinterpret_cast<BoxWatcher*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) return TRUE;
        char cls[32];
        GetClassNameA(w, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
        HWND text = GetDlgItem(w, 0xFFFF);
        if (!text || !GetDlgItem(w, 1088)) return TRUE;
        for (HWND done : self->answered_) if (done == w) return TRUE;
        SeenBox box;
        char buf[2048];
        GetWindowTextA(w, buf, sizeof buf);
        box.caption = buf;
        GetWindowTextA(text, buf, sizeof buf);
        box.text = buf;
        {
            std::lock_guard<std::mutex> g(self->mutex_);
            self->boxes_.push_back(box);
        }
        self->answered_.push_back(w);
        int button = self->answer_;
        if (!GetDlgItem(w, button)) button = GetDlgItem(w, IDOK) ? IDOK : IDYES;
        PostMessageA(w, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(w, button));
        return TRUE;
    }
    void Run()
    {
        while (!stop_) {
            EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
            Sleep(20);
        }
    }

    std::atomic<int> answer_;
    std::atomic<bool> stop_;
    std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::vector<HWND> answered_;
    std::thread thread_;
};

} // namespace testsupport

#endif
