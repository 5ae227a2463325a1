// A hidden test window wired to the transcript as the main window is: class
// with 20 extra bytes, creation and destruction routed, and the rest through
// the transcript's own handler.
#ifndef VARNEL_TRANSCRIPT_TEST_WINDOW_H
#define VARNEL_TRANSCRIPT_TEST_WINDOW_H

#include <windows.h>
#include <string>
#include "transcript/transcript.h"
#include "transcript/transcript_record.h"

namespace testsupport {

inline LRESULT CALLBACK TranscriptTestProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (HandleTranscriptMessage(w, m, wp, lp)) return 0;
    switch (m) {
    case WM_CREATE:
        if (reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams == NULL) CreateTranscript(w);
        return 0;
    case WM_DESTROY:
        DestroyTranscript(w);
        return 0;
    case WM_GETMINMAXINFO: {
        // Tests make the window larger than the whole screen buffer.
        LRESULT r = DefWindowProcA(w, m, wp, lp);
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMaxTrackSize.x = info->ptMaxTrackSize.y = 8000;
        info->ptMaxSize.x = info->ptMaxSize.y = 8000;
        return r;
    }
    }
    return DefWindowProcA(w, m, wp, lp);
}

// withTranscript false: the same window without a record, as after a failed
// allocation.
inline HWND CreateTranscriptTestWindow(int width = 400, int height = 300, bool withTranscript = true)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = TranscriptTestProc;
        wc.cbWndExtra = 20;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "TranscriptTestWindow";
        registered = RegisterClassA(&wc) != 0;
    }
    return CreateWindowExA(0, "TranscriptTestWindow", "transcript test",
                           WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 10, 10, width, height, NULL, NULL,
                           GetModuleHandleA(NULL), withTranscript ? NULL : reinterpret_cast<void*>(1));
}

inline std::string ScreenRow(const TranscriptBuffer* t, int row)
{
    return std::string(t->screen + row * kScreenColumns, kScreenColumns);
}

// Text padded with blanks to a full row.
inline std::string FullRow(const std::string& s)
{
    return s.size() >= (size_t)kScreenColumns ? s.substr(0, kScreenColumns)
                                              : s + std::string(kScreenColumns - s.size(), ' ');
}

} // namespace testsupport

#endif
