// Helpers shared by the Windows-side in-process tests.
#ifndef VARNEL_TEST_SUPPORT_H
#define VARNEL_TEST_SUPPORT_H

#include <windows.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "core/state.h"
#include "core/catalogue.h"
#include "app/status_window.h"
#include "resources/ids.h"
#include "ftp/session.h"

namespace testsupport {

// The whole content of a file ("" when it cannot be opened; *exists says
// which). Shares reading and writing: the program may still hold it open.
inline std::string ReadWholeFile(const std::string& path, bool* exists = nullptr)
{
    std::string data;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (exists) *exists = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return data;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, NULL) && got > 0) data.append(buf, got);
    CloseHandle(h);
    return data;
}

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

// Loads the built resource library into g_run.resourceLibrary (once).
inline HMODULE LoadResourceLibrary()
{
    if (!g_run.resourceLibrary)
        g_run.resourceLibrary = LoadLibraryA((BinDir() + "\\langftp.dll").c_str());
    return g_run.resourceLibrary;
}

// Registers a window class of the tests: true when it is there, registered by
// this call or by an earlier one of the same process.
inline bool RegisterTestClass(const WNDCLASSA& wc)
{
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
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

// Message boxes are told from other dialogs by these two controls.
const int kBoxTextControl = 0xFFFF;
const int kBoxIconControl = 1088;

// A dialog ("#32770") of this process holding every control of `controls`.
inline bool IsDialogHolding(HWND w, const std::vector<int>& controls)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId()) return false;
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") != 0) return false;
    for (int id : controls)
        if (!GetDlgItem(w, id)) return false;
    return true;
}

struct DialogSearch {
    std::vector<int> controls;
    HWND found;
};

inline BOOL CALLBACK VisitForDialog(HWND w, LPARAM p)
{
    DialogSearch* s = reinterpret_cast<DialogSearch*>(p);
    if (!IsDialogHolding(w, s->controls)) return TRUE;
    s->found = w;
    return FALSE;
}

// Waits, on a thread other than the dialog's, for a dialog of this process
// holding control `controlId`; NULL after `timeoutMs`.
inline HWND WaitForDialog(int controlId, DWORD timeoutMs = 20000)
{
    DWORD start = GetTickCount();
    for (;;) {
        DialogSearch s = {{controlId}, NULL};
        EnumWindows(VisitForDialog, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        if (GetTickCount() - start > timeoutMs) return NULL;
        Sleep(10);
    }
}

// A dialog seen (and answered) by a DialogWatcher.
struct SeenBox {
    std::string caption;
    std::string text;
};

// Answers every visible dialog of this process that holds all of `controls`,
// from a thread of its own, so that code under test that shows one (error
// boxes, questions, the settings dialog) does not block the test. `answer` is
// the button pressed; a dialog without it gets OK, else Yes, except that
// IDCANCEL always goes as it is (as Escape sends it, with or without a Cancel
// button). Keeps each dialog's caption and the text of control `textControl`.
class DialogWatcher {
public:
    DialogWatcher(std::vector<int> controls, int answer, int textControl)
        : controls_(controls), textControl_(textControl), answer_(answer), stop_(false),
          thread_([this] { Run(); }) {}
    ~DialogWatcher() { stop_ = true; thread_.join(); }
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
        DialogWatcher* self = reinterpret_cast<DialogWatcher*>(p);
        if (!IsWindowVisible(w) || !IsDialogHolding(w, self->controls_)) return TRUE;
        for (HWND done : self->answered_) if (done == w) return TRUE;
        SeenBox box;
        char buf[2048] = "";
        GetWindowTextA(w, buf, sizeof buf);
        box.caption = buf;
        buf[0] = '\0';
        GetDlgItemTextA(w, self->textControl_, buf, sizeof buf);
        box.text = buf;
        {
            std::lock_guard<std::mutex> g(self->mutex_);
            self->boxes_.push_back(box);
        }
        self->answered_.push_back(w);
        int button = self->answer_;
        if (button != IDCANCEL && !GetDlgItem(w, button)) button = GetDlgItem(w, IDOK) ? IDOK : IDYES;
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

    const std::vector<int> controls_;
    const int textControl_;
    std::atomic<int> answer_;
    std::atomic<bool> stop_;
    std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::vector<HWND> answered_;
    std::thread thread_;             // last: it runs on the members above
};

// Answers every message box (for Yes/No boxes pass IDYES or IDNO).
class BoxWatcher : public DialogWatcher {
public:
    explicit BoxWatcher(int answer = IDOK)
        : DialogWatcher({kBoxTextControl, kBoxIconControl}, answer, kBoxTextControl) {}
};

// Stands in for the status window in the suites that drive an operation
// without the real one: a hidden window that records what it is told to
// show, g_status.statusText for each status text message and
// g_status.progressText for each progress command, and can run a hook on
// each progress refresh. A posted WM_APP makes the next block of a transfer
// refresh again (everyBlock: so that tests see the progress of every block);
// WM_APP + 1 is the effect of the Cancel button. Give it to the code under
// test through g_status.window; the status window's display
// (core/status.h) talks to it as to the real one.
class StatusStandIn {
public:
    StatusStandIn()
    {
        static const ATOM registered = Register();
        EXPECT_NE(registered, 0) << "the stand-in's class";
        RegisterStatusWindow();
        window = CreateWindowExA(0, kClass, "", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                 GetModuleHandleA(NULL), this);
    }
    ~StatusStandIn()
    {
        if (g_status.window == window) g_status.window = NULL;
        if (window) DestroyWindow(window);
    }
    StatusStandIn(const StatusStandIn&) = delete;
    StatusStandIn& operator=(const StatusStandIn&) = delete;

    HWND window = NULL;
    std::vector<std::string> shown;      // statusText, each time it was shown
    std::vector<std::string> progress;   // progressText, each refresh
    std::function<void(size_t)> onProgress;   // argument: refresh number, from 1
    bool everyBlock = false;

private:
    static constexpr const char* kClass = "VarnelTestStatusStandIn";

    static ATOM Register()
    {
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = kClass;
        return RegisterClassA(&wc);
    }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        if (m == WM_NCCREATE) {
            const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
            SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        StatusStandIn* self = reinterpret_cast<StatusStandIn*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self && m == MSG_STATUS_SHOW_TEXT) {
            self->shown.push_back(g_status.statusText);
            return 0;
        }
        if (self && m == WM_COMMAND && LOWORD(wp) == STATUS_CMD_PROGRESS) {
            self->progress.push_back(g_status.progressText);
            if (self->everyBlock) PostMessageA(w, WM_APP, 0, 0);
            if (self->onProgress) self->onProgress(self->progress.size());
            return 0;
        }
        if (m == WM_APP) {
            g_ftp.lastProgressTick = 0;
            return 0;
        }
        if (m == WM_APP + 1) {
            g_run.cancelRequested = 1;
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
};

} // namespace testsupport

#endif
