// The transcript: the main window's lines, kept in a record in the window's
// slot 0 (made by CreateTranscript on WM_CREATE, freed by DestroyTranscript).
//
// Contract:
// - Every function takes the window and finds its record; for a window
//   without one (a failed allocation, a window of another kind) it does
//   nothing and returns 0. Otherwise it returns 1 unless said below;
//   CreateTranscript returns -1 when no record could be made.
// - WriteTranscript writes `length` bytes as a teletype would (CR, LF, BEL;
//   a row full at 100 cells goes on in the next), keeps the last 200 rows,
//   and keeps the newest line in view. A shown window is painted before the
//   call returns; a hidden one is painted whole when it is shown.
// - The font is 14 pixels high at 96 dots per inch, scaled with the
//   display's; the cells take the size of the font applied.
// - Everything runs on the window's thread.
#ifndef VARNEL_TRANSCRIPT_H
#define VARNEL_TRANSCRIPT_H
#include <windows.h>

struct TranscriptBuffer;

int CreateTranscript(HWND window);
int ApplyTranscriptFont(HWND window, TranscriptBuffer* transcript);
int DestroyTranscript(HWND window);
int PaintTranscript(HWND window);
int ResizeTranscript(HWND window, int height, int width);
int ScrollTranscriptVertical(HWND window, int request, int position);
int ScrollTranscriptHorizontal(HWND window, int request, int position);
int WriteTranscript(HWND window, const char* text, int length);

// A WM_MOUSEWHEEL's delta (the high word of wParam, signed): the view moves
// by the system's wheel lines per notch. 1 when handled, 0 without a record.
int WheelTranscript(HWND window, int delta);
// A WM_KEYDOWN's virtual key: Page Up, Page Down, Home, End and the arrow
// keys move the view; Ctrl+C copies (as CopyTranscript). 1 when handled, 0
// for other keys (the caller passes them on).
int KeyTranscript(HWND window, WPARAM key);
// The transcript's share of its window's procedure: WM_SIZE, WM_PAINT, the
// scroll bars, the wheel and the keys KeyTranscript knows. 1 when `message`
// was one of them and is handled (the procedure returns 0); 0 for any other
// message and any other key (the procedure goes on with it). Creation and
// destruction stay with the window.
int HandleTranscriptMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the transcript's lines on the clipboard as text (CF_TEXT, lines ending
// in CR LF, rows wrapped at the right edge joined again), `window` owning the
// clipboard. A clipboard another program holds is tried again for half a
// second. 1 on success, 0 when there is no record or the clipboard could not
// be opened (with a beep) or filled.
int CopyTranscript(HWND window);

#endif
