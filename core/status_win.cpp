#include "status.h"

namespace {

// Borrowed, not owned: nothing here deletes it.
StatusDisplay* s_display;

} // namespace

void SetStatusDisplay(StatusDisplay* display) { s_display = display; }

void BeginStatus(HWND owner, const char* text)
{
    if (s_display) s_display->Begin(owner, text ? text : "");
}

void EndStatus(HWND owner)
{
    if (s_display) s_display->End(owner);
}

void ResetStatus()
{
    if (s_display) s_display->Reset();
}

void SetStatusText(const char* text)
{
    if (s_display) s_display->ShowText(text ? text : "");
}

void ShowStatusProgress(const char* line, uint64_t done, uint64_t total)
{
    if (s_display) s_display->ShowProgress(line ? line : "", done, total);
}
