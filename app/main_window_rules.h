// Rules of the main window that need no window: its title while a session
// is open. Portable: no platform headers.
#ifndef VARNEL_MAIN_WINDOW_RULES_H
#define VARNEL_MAIN_WINDOW_RULES_H

#include <stddef.h>

// The title: `base` alone with no session open; with one, `base`, `dash` and
// the login as user@host ("Varnel FTP - jobs@ftp.example.com"; the host
// alone when no user is set). Cut to size - 1.
void ComposeWindowTitle(char* out, size_t size, const char* base, const char* dash, int sessionOpen,
                        const char* user, const char* host);

// The open-file dialog's filter index (1-based) of the first pair of `filter`
// ("description|patterns|...") whose patterns hold `pattern`; 1 when none does.
int FilterIndexOf(const char* filter, const char* pattern);

// The folder part of `path` (up to its last backslash or slash, without it)
// into out, cut to size - 1; empty for a bare name.
void FolderOf(const char* path, char* out, size_t size);

#endif
