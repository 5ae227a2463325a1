// Placeholder until the transcript window lands.
#include "transcript.h"
int CreateTranscript(HWND) { return -1; }
int ApplyTranscriptFont(HWND, TranscriptBuffer*) { return 0; }
int DestroyTranscript(HWND) { return 0; }
int PaintTranscript(HWND w) { PAINTSTRUCT ps; BeginPaint(w, &ps); EndPaint(w, &ps); return 0; }
int ResizeTranscript(HWND, int, int) { return 0; }
int ScrollTranscriptVertical(HWND, int, int) { return 0; }
int ScrollTranscriptHorizontal(HWND, int, int) { return 0; }
int WriteTranscript(HWND, const char*, int) { return 0; }
