// Placeholder until dial-up enumeration lands.
#include "dialup.h"
void ListPhonebookEntries(HWND, int) {}
unsigned FindActiveConnection(char* outName) { if (outName) outName[0] = '\0'; return 0; }
DWORD HangUpDialed() { return 0; }
