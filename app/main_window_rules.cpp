#include "main_window_rules.h"

#include <stdio.h>
#include <string.h>

void ComposeWindowTitle(char* out, size_t size, const char* base, const char* dash, int sessionOpen,
                        const char* user, const char* host)
{
    if (!out || size == 0) return;
    if (!base) base = "";
    if (!sessionOpen || !host || !host[0]) {
        snprintf(out, size, "%s", base);
        return;
    }
    if (!dash) dash = "-";
    if (user && user[0]) snprintf(out, size, "%s %s %s@%s", base, dash, user, host);
    else snprintf(out, size, "%s %s %s", base, dash, host);
}

int FilterIndexOf(const char* filter, const char* pattern)
{
    if (!filter || !pattern || !pattern[0]) return 1;
    const size_t want = strlen(pattern);
    int index = 1;
    const char* p = filter;
    while (*p) {
        const char* description_end = strchr(p, '|');
        if (!description_end) break;
        const char* patterns = description_end + 1;
        const char* end = strchr(patterns, '|');
        const size_t length = end ? (size_t)(end - patterns) : strlen(patterns);
        // One of the pattern list's entries, separated by ';'.
        for (const char* q = patterns; q < patterns + length;) {
            const char* stop = (const char*)memchr(q, ';', (size_t)(patterns + length - q));
            if (!stop) stop = patterns + length;
            if ((size_t)(stop - q) == want && strncmp(q, pattern, want) == 0) return index;
            q = stop + 1;
        }
        if (!end) break;
        p = end + 1;
        ++index;
    }
    return 1;
}

void FolderOf(const char* path, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!path) return;
    const char* last = NULL;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    if (!last) return;
    size_t n = (size_t)(last - path);
    // A root such as C:\ keeps its backslash: "C:" alone means that drive's current folder.
    if (n > 0 && path[n - 1] == ':') ++n;
    if (n >= size) n = size - 1;
    memcpy(out, path, n);
    out[n] = '\0';
}
