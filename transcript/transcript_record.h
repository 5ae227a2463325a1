// The transcript record kept in slot 0 of the main window.
#ifndef VARNEL_TRANSCRIPT_RECORD_H
#define VARNEL_TRANSCRIPT_RECORD_H

#include <windows.h>
#include "screen.h"
#include "../core/handles.h"

// Made by CreateTranscript with new (value-initialised: all zero), deleted by
// DestroyTranscript; the font is deleted with it.
struct TranscriptBuffer {
    char screen[kScreenBytes];     // row r, column c at r*100+c; no terminators
    FontObject font;               // empty while none could be made
    LOGFONTA fontDescription;
    COLORREF textColour;
    ScreenGeometry geometry;       // clientWidth .. lineHeight
    unsigned char continues[kScreenRows];   // 1: the row goes on from the row above (wrapped)
    int wheelCarry;                // wheel movement below one line, kept for the next notch
};

// The record of `window`, or NULL when it has none (or is not a transcript
// window at all).
TranscriptBuffer* FindTranscript(HWND window);

#endif
