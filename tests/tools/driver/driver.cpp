// Drives the windows of another process from outside, for the end-to-end
// tests. One command per line on stdin, one answer line per command on stdout:
//   "@@ ok [VALUES...]", "@@ timeout", "@@ err REASON".
// Texts in commands and answers are percent-encoded (blank, '%', control and
// non-ASCII bytes as %XX) so that every value is one blank-free token.
// Window handles are written as 0x-prefixed hex.
//
// Messages to the other process that need an answer go through
// SendMessageTimeoutA, so a busy program never hangs the driver; commands that
// act (click, command, close, ...) are posted.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

const UINT kSendTimeout = 5000;

std::string Encode(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == ',' || c == ';') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += (char)c;
        }
    }
    if (out.empty()) out = "%00";  // an empty text is still one token
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            char c = (char)(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            if (c != '\0') out += c;
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string HwndText(HWND w)
{
    char buf[32];
    _snprintf(buf, sizeof buf, "0x%lx", (unsigned long)(ULONG_PTR)w);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

HWND ParseHwnd(const std::string& s)
{
    return (HWND)(ULONG_PTR)strtoul(s.c_str(), NULL, 0);
}

long ParseLong(const std::string& s)
{
    return strtol(s.c_str(), NULL, 0);
}

void Answer(const std::string& line)
{
    fputs("@@ ", stdout);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// ------------------------------------------------------------ window reading

// The window text the system keeps for a window (no message is sent).
std::string StoredText(HWND w)
{
    char buf[4096];
    buf[0] = '\0';
    GetWindowTextA(w, buf, sizeof buf);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// Text of a window of another process, read with WM_GETTEXT (which the system
// marshals between processes), so that edit controls give their contents;
// when the window does not answer in time, the text the system keeps for it.
std::string ReadText(HWND w)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &length))
        return StoredText(w);
    std::vector<char> buf(length + 2, '\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXT, (WPARAM)buf.size(), (LPARAM)&buf[0], SMTO_ABORTIFHUNG,
                             kSendTimeout, &got))
        return StoredText(w);
    buf[buf.size() - 1] = '\0';
    return std::string(&buf[0]);
}

std::string ClassOf(HWND w)
{
    char cls[256];
    cls[0] = '\0';
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

struct TopWindow {
    HWND hwnd;
    DWORD pid;
};

BOOL CALLBACK CollectTop(HWND w, LPARAM p)
{
    std::vector<TopWindow>* out = reinterpret_cast<std::vector<TopWindow>*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return TRUE;
    TopWindow t;
    t.hwnd = w;
    t.pid = pid;
    out->push_back(t);
    return TRUE;
}

// Top-level windows of every other process.
std::vector<TopWindow> TopWindows()
{
    std::vector<TopWindow> out;
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&out));
    return out;
}

bool Matches(const std::string& pattern, const std::string& value, bool substring)
{
    if (pattern == "*") return true;
    if (substring) return value.find(pattern) != std::string::npos;
    return lstrcmpiA(pattern.c_str(), value.c_str()) == 0;
}

bool IsMessageBox(HWND w)
{
    return ClassOf(w) == "#32770" && IsWindowVisible(w) && GetDlgItem(w, 0xFFFF) &&
           GetDlgItem(w, 1088);
}

// Message boxes already answered through this driver: they may linger for a
// moment after the answer and must not be reported again.
std::vector<HWND> g_answered;

bool Answered(HWND w)
{
    for (size_t i = 0; i < g_answered.size(); ++i)
        if (g_answered[i] == w) return true;
    return false;
}

// Polls `probe` until it yields a window or the time is up.
template <class Probe>
HWND WaitFor(long timeoutMs, Probe probe)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND w = probe();
        if (w) return w;
        if ((long)(GetTickCount() - start) >= timeoutMs) return NULL;
        Sleep(25);
    }
}

// ------------------------------------------------------------------ commands

typedef std::vector<std::string> Args;

std::string Describe(const TopWindow& t)
{
    return HwndText(t.hwnd) + "," + Encode(ClassOf(t.hwnd)) + "," + Encode(ReadText(t.hwnd)) + "," +
           (IsWindowVisible(t.hwnd) ? "1" : "0") + "," + std::to_string((unsigned long)t.pid);
}

HWND Control(const Args& a, size_t at)
{
    HWND w = ParseHwnd(a[at]);
    if (a.size() > at + 1) return GetDlgItem(w, (int)ParseLong(a[at + 1]));
    return w;
}

bool Need(const Args& a, size_t n)
{
    if (a.size() >= n) return true;
    Answer("err missing arguments");
    return false;
}

bool Send(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* result)
{
    return SendMessageTimeoutA(w, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeout, result) != 0;
}

// The program under test holds the clipboard open while it puts its text
// there: wait for it to let go (up to 20 s on a loaded machine).
bool OpenClipboardWhenFree()
{
    for (int i = 0; i < 1000; ++i) {
        if (OpenClipboard(NULL)) return true;
        Sleep(20);
    }
    return false;
}

void Run(const Args& a)
{
    const std::string& c = a[0];
    if (c == "ping") { Answer("ok"); return; }

    // desktop -> ok: makes sure the prefix's desktop process is up, by
    // creating (and destroying) a hidden window, which starts it if needed.
    if (c == "desktop") {
        HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
        if (w) DestroyWindow(w);
        Answer(w ? "ok" : "err no window");
        return;
    }

    if (c == "list") {
        std::vector<TopWindow> tops = TopWindows();
        std::string line = "ok";
        for (size_t i = 0; i < tops.size(); ++i) line += " " + Describe(tops[i]);
        Answer(line);
        return;
    }

    // wait-window CLASS|* TITLE-SUBSTRING|* TIMEOUT_MS [VISIBLE(0|1)]
    if (c == "wait-window") {
        if (!Need(a, 4)) return;
        std::string cls = Decode(a[1]), title = Decode(a[2]);
        bool visibleOnly = a.size() > 4 && a[4] == "1";
        HWND w = WaitFor(ParseLong(a[3]), [&]() -> HWND {
            std::vector<TopWindow> tops = TopWindows();
            for (size_t i = 0; i < tops.size(); ++i) {
                HWND t = tops[i].hwnd;
                if (visibleOnly && !IsWindowVisible(t)) continue;
                if (!Matches(cls, ClassOf(t), false)) continue;
                if (title != "*" && !Matches(title, ReadText(t), true)) continue;
                return t;
            }
            return (HWND)NULL;
        });
        Answer(w ? "ok " + HwndText(w) : "timeout");
        return;
    }

    // find-dialog-with-control ID TIMEOUT_MS: a visible dialog owning control ID
    if (c == "find-dialog-with-control") {
        if (!Need(a, 3)) return;
        int id = (int)ParseLong(a[1]);
        HWND w = WaitFor(ParseLong(a[2]), [&]() -> HWND {
            std::vector<TopWindow> tops = TopWindows();
            for (size_t i = 0; i < tops.size(); ++i) {
                HWND t = tops[i].hwnd;
                if (ClassOf(t) == "#32770" && IsWindowVisible(t) && GetDlgItem(t, id)) return t;
            }
            return (HWND)NULL;
        });
        Answer(w ? "ok " + HwndText(w) : "timeout");
        return;
    }

    // wait-gone HWND TIMEOUT_MS / wait-visible HWND 0|1 TIMEOUT_MS
    if (c == "wait-gone") {
        if (!Need(a, 3)) return;
        HWND target = ParseHwnd(a[1]);
        HWND w = WaitFor(ParseLong(a[2]), [&]() -> HWND {
            return IsWindow(target) ? (HWND)NULL : (HWND)1;
        });
        Answer(w ? "ok" : "timeout");
        return;
    }
    if (c == "wait-visible") {
        if (!Need(a, 4)) return;
        HWND target = ParseHwnd(a[1]);
        bool want = a[2] == "1";
        HWND w = WaitFor(ParseLong(a[3]), [&]() -> HWND {
            return (IsWindow(target) && (IsWindowVisible(target) != FALSE) == want) ? target : (HWND)NULL;
        });
        Answer(w ? "ok" : "timeout");
        return;
    }

    if (c == "exists") {
        if (!Need(a, 2)) return;
        Answer(std::string("ok ") + (IsWindow(ParseHwnd(a[1])) ? "1" : "0"));
        return;
    }

    // text HWND [CONTROL_ID]
    if (c == "text") {
        if (!Need(a, 2)) return;
        HWND w = Control(a, 1);
        if (!w) { Answer("err no such control"); return; }
        Answer("ok " + Encode(ReadText(w)));
        return;
    }
    if (c == "class") {
        if (!Need(a, 2)) return;
        HWND w = Control(a, 1);
        if (!w) { Answer("err no such control"); return; }
        Answer("ok " + Encode(ClassOf(w)));
        return;
    }

    // rect HWND [CONTROL_ID] -> ok LEFT TOP RIGHT BOTTOM (screen coordinates)
    if (c == "rect") {
        if (!Need(a, 2)) return;
        HWND w = Control(a, 1);
        RECT r;
        if (!w || !GetWindowRect(w, &r)) { Answer("err no such control"); return; }
        char line[64];
        _snprintf(line, sizeof line, "ok %ld %ld %ld %ld", (long)r.left, (long)r.top, (long)r.right, (long)r.bottom);
        Answer(line);
        return;
    }

    // enabled|visible HWND [CONTROL_ID]
    if (c == "enabled" || c == "visible") {
        if (!Need(a, 2)) return;
        HWND w = Control(a, 1);
        if (!w) { Answer("err no such control"); return; }
        BOOL v = c == "enabled" ? IsWindowEnabled(w) : IsWindowVisible(w);
        Answer(std::string("ok ") + (v ? "1" : "0"));
        return;
    }

    // checked HWND CONTROL_ID
    if (c == "checked") {
        if (!Need(a, 3)) return;
        HWND w = Control(a, 1);
        DWORD_PTR r = 0;
        if (!w || !Send(w, BM_GETCHECK, 0, 0, &r)) { Answer("err no answer"); return; }
        Answer("ok " + std::to_string((unsigned long)r));
        return;
    }

    // set-check HWND CONTROL_ID 0|1
    if (c == "set-check") {
        if (!Need(a, 4)) return;
        HWND w = Control(a, 1);
        DWORD_PTR r = 0;
        if (!w || !Send(w, BM_SETCHECK, (WPARAM)ParseLong(a[3]), 0, &r)) { Answer("err no answer"); return; }
        Answer("ok");
        return;
    }

    // set-text HWND CONTROL_ID TEXT
    if (c == "set-text") {
        if (!Need(a, 4)) return;
        HWND w = Control(a, 1);
        std::string text = Decode(a[3]);
        DWORD_PTR r = 0;
        if (!w || !Send(w, WM_SETTEXT, 0, (LPARAM)text.c_str(), &r)) { Answer("err no answer"); return; }
        Answer("ok");
        return;
    }

    // click HWND CONTROL_ID: the button clicks itself (BM_CLICK, posted)
    if (c == "click") {
        if (!Need(a, 3)) return;
        HWND w = Control(a, 1);
        if (!w || !PostMessageA(w, BM_CLICK, 0, 0)) { Answer("err post failed"); return; }
        Answer("ok");
        return;
    }

    // notify HWND CONTROL_ID: WM_COMMAND BN_CLICKED from the control, posted
    if (c == "notify") {
        if (!Need(a, 3)) return;
        HWND dlg = ParseHwnd(a[1]);
        int id = (int)ParseLong(a[2]);
        if (!PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id))) {
            Answer("err post failed");
            return;
        }
        Answer("ok");
        return;
    }

    // command HWND CMD_ID: a menu command, posted (WM_COMMAND, lParam 0)
    if (c == "command") {
        if (!Need(a, 3)) return;
        if (!PostMessageA(ParseHwnd(a[1]), WM_COMMAND, (WPARAM)ParseLong(a[2]), 0)) {
            Answer("err post failed");
            return;
        }
        Answer("ok");
        return;
    }

    if (c == "sysclose" || c == "close") {
        if (!Need(a, 2)) return;
        HWND w = ParseHwnd(a[1]);
        BOOL ok = c == "close" ? PostMessageA(w, WM_CLOSE, 0, 0)
                               : PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        Answer(ok ? "ok" : "err post failed");
        return;
    }

    // key HWND VK [alt]: a key press posted to the window; with "alt" as a
    // system key (Alt held), as Alt+F4 arrives.
    if (c == "key") {
        if (!Need(a, 3)) return;
        HWND w = ParseHwnd(a[1]);
        WPARAM vk = (WPARAM)ParseLong(a[2]);
        bool alt = a.size() > 3 && a[3] == "alt";
        UINT scan = MapVirtualKeyA((UINT)vk, 0);
        LPARAM down = 1 | ((LPARAM)scan << 16) | (alt ? ((LPARAM)1 << 29) : 0);
        LPARAM up = down | ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
        if (!PostMessageA(w, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down)) { Answer("err post failed"); return; }
        // A key that closes the window (Alt+F4) may have destroyed it before
        // the key-up is posted: the key was still delivered.
        BOOL ok = PostMessageA(w, alt ? WM_SYSKEYUP : WM_KEYUP, vk, up) || !IsWindow(w);
        Answer(ok ? "ok" : "err post failed");
        return;
    }

    // ctrl-key HWND VK: the key pressed with Ctrl held, sent (so that it has
    // been handled when the answer comes). The driver joins the window's
    // input state for the key, so the window's GetKeyState sees Ctrl down.
    if (c == "ctrl-key") {
        if (!Need(a, 3)) return;
        HWND w = ParseHwnd(a[1]);
        WPARAM vk = (WPARAM)ParseLong(a[2]);
        DWORD target = GetWindowThreadProcessId(w, NULL);
        DWORD self = GetCurrentThreadId();
        if (!target || !AttachThreadInput(self, target, TRUE)) { Answer("err attach failed"); return; }
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] |= 0x80;
        keys[VK_LCONTROL] |= 0x80;
        SetKeyboardState(keys);
        UINT scan = MapVirtualKeyA((UINT)vk, 0);
        LPARAM down = 1 | ((LPARAM)scan << 16);
        DWORD_PTR r = 0;
        bool sent = Send(w, WM_KEYDOWN, vk, down, &r) &&
                    Send(w, WM_KEYUP, vk, down | ((LPARAM)1 << 30) | ((LPARAM)1 << 31), &r);
        keys[VK_CONTROL] &= 0x7F;
        keys[VK_LCONTROL] &= 0x7F;
        SetKeyboardState(keys);
        AttachThreadInput(self, target, FALSE);
        Answer(sent ? "ok" : "err no answer");
        return;
    }

    // combo-items HWND CONTROL_ID -> ok COUNT ITEM...
    // The items are read as wide text and converted here: between processes
    // the ANSI message gets the wide text back, in a buffer sized for ANSI.
    if (c == "combo-items") {
        if (!Need(a, 3)) return;
        HWND w = Control(a, 1);
        DWORD_PTR count = 0;
        if (!w || !Send(w, CB_GETCOUNT, 0, 0, &count) || (LONG_PTR)count < 0) { Answer("err no answer"); return; }
        std::string line = "ok " + std::to_string((unsigned long)count);
        for (DWORD_PTR i = 0; i < count; ++i) {
            DWORD_PTR len = 0;
            if (!SendMessageTimeoutW(w, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeout, &len) ||
                (LONG_PTR)len < 0)
                len = 0;
            std::vector<wchar_t> wide(len + 2, L'\0');
            DWORD_PTR r = 0;
            if (!SendMessageTimeoutW(w, CB_GETLBTEXT, i, (LPARAM)&wide[0], SMTO_ABORTIFHUNG, kSendTimeout, &r))
                wide[0] = L'\0';
            wide[wide.size() - 1] = L'\0';
            std::vector<char> text(wide.size() * 4, '\0');
            WideCharToMultiByte(CP_ACP, 0, &wide[0], -1, &text[0], (int)text.size() - 1, NULL, NULL);
            text[text.size() - 1] = '\0';
            line += " " + Encode(&text[0]);
        }
        Answer(line);
        return;
    }
    if (c == "combo-select" || c == "combo-selected") {
        if (!Need(a, 3)) return;
        HWND w = Control(a, 1);
        DWORD_PTR r = 0;
        bool ok = w && (c == "combo-select" ? (Need(a, 4) && Send(w, CB_SETCURSEL, (WPARAM)ParseLong(a[3]), 0, &r))
                                            : Send(w, CB_GETCURSEL, 0, 0, &r));
        if (!ok) { Answer("err no answer"); return; }
        Answer("ok " + std::to_string((long)(LONG_PTR)r));
        return;
    }

    // children HWND -> ok ID,CLASS,TEXT,VISIBLE,ENABLED ... (direct children)
    if (c == "children") {
        if (!Need(a, 2)) return;
        std::string line = "ok";
        for (HWND ch = GetWindow(ParseHwnd(a[1]), GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
            line += " " + std::to_string((long)GetDlgCtrlID(ch)) + "," + Encode(ClassOf(ch)) + "," +
                    Encode(ReadText(ch)) + "," + (IsWindowVisible(ch) ? "1" : "0") + "," +
                    (IsWindowEnabled(ch) ? "1" : "0");
        }
        Answer(line);
        return;
    }

    if (c == "owner") {
        if (!Need(a, 2)) return;
        Answer("ok " + HwndText(GetWindow(ParseHwnd(a[1]), GW_OWNER)));
        return;
    }

    // msgbox TIMEOUT_MS -> ok HWND CAPTION TEXT (a box not answered yet)
    if (c == "msgbox") {
        if (!Need(a, 2)) return;
        HWND w = WaitFor(ParseLong(a[1]), [&]() -> HWND {
            std::vector<TopWindow> tops = TopWindows();
            for (size_t i = 0; i < tops.size(); ++i)
                if (IsMessageBox(tops[i].hwnd) && !Answered(tops[i].hwnd)) return tops[i].hwnd;
            return (HWND)NULL;
        });
        if (!w) { Answer("timeout"); return; }
        // A box can show before its text is in place, and on a loaded machine
        // that moment can be long: wait for the text (up to 20 s).
        std::string text = ReadText(GetDlgItem(w, 0xFFFF));
        for (int i = 0; text.empty() && i < 400 && IsWindow(w); ++i) {
            Sleep(50);
            text = ReadText(GetDlgItem(w, 0xFFFF));
        }
        Answer("ok " + HwndText(w) + " " + Encode(ReadText(w)) + " " + Encode(text));
        return;
    }

    // msgbox-answer HWND IDOK|IDCANCEL|IDYES|IDNO|NUMBER
    if (c == "msgbox-answer") {
        if (!Need(a, 3)) return;
        HWND w = ParseHwnd(a[1]);
        int id;
        if (a[2] == "IDOK") id = IDOK;
        else if (a[2] == "IDCANCEL") id = IDCANCEL;
        else if (a[2] == "IDYES") id = IDYES;
        else if (a[2] == "IDNO") id = IDNO;
        else id = (int)ParseLong(a[2]);
        if (!PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(w, id))) {
            Answer("err post failed");
            return;
        }
        g_answered.push_back(w);
        Answer("ok");
        return;
    }

    // clipboard -> ok TEXT: the clipboard's text ("%00" when it holds none)
    if (c == "clipboard") {
        std::string text;
        if (!OpenClipboardWhenFree()) { Answer("err clipboard busy"); return; }
        HANDLE data = GetClipboardData(CF_TEXT);
        const char* p = data ? static_cast<const char*>(GlobalLock(data)) : NULL;
        if (p) {
            // Never past the block's end, whether or not it holds a terminator.
            SIZE_T size = GlobalSize(data);
            SIZE_T n = 0;
            while (n < size && p[n] != '\0') ++n;
            text.assign(p, n);
            GlobalUnlock(data);
        }
        CloseClipboard();
        Answer("ok " + Encode(text));
        return;
    }

    // clipboard-empty -> ok: nothing on the clipboard
    if (c == "clipboard-empty") {
        if (!OpenClipboardWhenFree()) { Answer("err clipboard busy"); return; }
        BOOL emptied = EmptyClipboard();
        CloseClipboard();
        Answer(emptied ? "ok" : "err not emptied");
        return;
    }

    // post HWND MSG WPARAM LPARAM / send HWND MSG WPARAM LPARAM (numbers only)
    if (c == "post" || c == "send") {
        if (!Need(a, 5)) return;
        HWND w = ParseHwnd(a[1]);
        UINT msg = (UINT)ParseLong(a[2]);
        WPARAM wp = (WPARAM)strtoul(a[3].c_str(), NULL, 0);
        LPARAM lp = (LPARAM)strtol(a[4].c_str(), NULL, 0);
        if (c == "post") {
            Answer(PostMessageA(w, msg, wp, lp) ? "ok" : "err post failed");
        } else {
            DWORD_PTR r = 0;
            if (!Send(w, msg, wp, lp, &r)) { Answer("err no answer"); return; }
            Answer("ok " + std::to_string((long)(LONG_PTR)r));
        }
        return;
    }

    Answer("err unknown command");
}

Args Split(const char* line)
{
    Args out;
    std::string cur;
    for (const char* p = line; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

} // namespace

int main()
{
    setvbuf(stdout, NULL, _IONBF, 0);
    Answer("ok ready");
    static char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        Args a = Split(line);
        if (a.empty()) continue;
        if (a[0] == "quit") { Answer("ok"); break; }
        Run(a);
    }
    return 0;
}
