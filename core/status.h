// The status window as the subsystems see it: the frame of an operation, its
// status line and its progress line with the bar. The window itself lives in
// app/, on top of the subsystems; it registers its display here, so that
// ftp/, dialup/, settings/ and transcript/ reach it without including app/.
//
// Every call does nothing while no display is registered, or while the
// display has no window open (a missing template, or before the first
// operation). Everything runs on the user-interface thread.
#ifndef VARNEL_STATUS_H
#define VARNEL_STATUS_H
#include <windows.h>
#include <stdint.h>

// The status and progress lines hold 83 characters; longer texts are cut.
enum { STATUS_LINE_SIZE = 84 };

class StatusDisplay {
public:
    // An operation starts: the window opens showing `text` (or, open already,
    // only shows it in the status line). `owner` is the main window.
    virtual void Begin(HWND owner, const char* text) = 0;
    // The operation ended: the window closes.
    virtual void End(HWND owner) = 0;
    // Empty lines and bar, for the next step of the operation.
    virtual void Reset() = 0;
    virtual void ShowText(const char* text) = 0;
    // `line` in the progress line, the bar at `done` of `total` bytes (total
    // 0: not known, the bar stays empty).
    virtual void ShowProgress(const char* line, uint64_t done, uint64_t total) = 0;

protected:
    ~StatusDisplay() {}
};

// The display the calls below go to (NULL: none).
void SetStatusDisplay(StatusDisplay* display);

void BeginStatus(HWND owner, const char* text);
void EndStatus(HWND owner);
void ResetStatus();
void SetStatusText(const char* text);
void ShowStatusProgress(const char* line, uint64_t done, uint64_t total);

#endif
