#include "system_text.h"

const char* SystemErrorText(DWORD code, char* out, int size)
{
    if (!out || size <= 0) return out;
    out[0] = '\0';
    // Longer than any system text, so that a small `out` gets the text cut
    // rather than nothing.
    char system[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, code, 0, system, sizeof system, NULL);
    if (n >= sizeof system) n = 0;
    // The width mask leaves a blank where the line end was.
    while (n > 0 && (unsigned char)system[n - 1] <= ' ') n--;
    system[n] = '\0';
    lstrcpynA(out, system, size);
    return out;
}
