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

#endif
