// The system's own words for an error code, for every subsystem's messages.
#ifndef VARNEL_SYSTEM_TEXT_H
#define VARNEL_SYSTEM_TEXT_H
#include <windows.h>

// The system's text for a Win32 or Winsock error code (FormatMessage) on one
// line, without its line end and the blanks after it, cut to size - 1;
// empty when the system has none. Returns out.
const char* SystemErrorText(DWORD code, char* out, int size);

#endif
