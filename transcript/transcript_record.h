// The transcript record kept in slot 0 of the main window.
#ifndef VARNEL_TRANSCRIPT_RECORD_H
#define VARNEL_TRANSCRIPT_RECORD_H

#include <windows.h>
#include "screen.h"

struct TranscriptBuffer {
    char screen[kScreenBytes];     // row r, column c at r*100+c; no terminators
    HFONT font;
    LOGFONTA fontDescription;
    COLORREF textColour;
    ScreenGeometry geometry;       // clientWidth .. lineHeight
};

// The record of `window`, or NULL when it has none (or is not a transcript
// window at all).
TranscriptBuffer* FindTranscript(HWND window);

#endif
