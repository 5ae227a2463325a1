#include "transfer_rules.h"

#include <stdio.h>
#include <string.h>

namespace {

// Copies n characters of src into out (size bytes); 0 when they were cut.
int CopyPart(char* out, size_t size, const char* src, size_t n)
{
    int fits = 1;
    if (n > size - 1) {
        n = size - 1;
        fits = 0;
    }
    memcpy(out, src, n);
    out[n] = '\0';
    return fits;
}

} // namespace

int SplitLocalPath(const char* path, PathParts* parts)
{
    parts->drive[0] = parts->dir[0] = parts->name[0] = parts->ext[0] = '\0';
    if (!path) return 1;
    int fits = 1;
    const char* p = path;
    if (p[0] != '\0' && p[1] == ':') {
        fits &= CopyPart(parts->drive, sizeof parts->drive, p, 2);
        p += 2;
    }
    const char* lastSep = NULL;
    for (const char* q = p; *q; ++q)
        if (*q == '\\' || *q == '/') lastSep = q;
    const char* file = p;
    if (lastSep) {
        fits &= CopyPart(parts->dir, sizeof parts->dir, p, (size_t)(lastSep + 1 - p));
        file = lastSep + 1;
    }
    const char* dot = strrchr(file, '.');
    size_t nameLen = dot ? (size_t)(dot - file) : strlen(file);
    fits &= CopyPart(parts->name, sizeof parts->name, file, nameLen);
    if (dot) fits &= CopyPart(parts->ext, sizeof parts->ext, dot, strlen(dot));
    return fits;
}

int BuildRemoteName(const char* path, int byName, int hour, int minute, int second,
                    char* out, size_t outSize)
{
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    PathParts parts;
    if (!SplitLocalPath(path, &parts)) return 0;
    char name[1100];
    if (byName)
        snprintf(name, sizeof name, "%s%s", parts.name, parts.ext);
    else
        snprintf(name, sizeof name, "%02d%02d%02d%s", hour, minute, second, parts.ext);
    size_t n = strlen(name);
    if (n == 0 || n > outSize - 1) return 0;
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)name[i] < 32) return 0;
    memcpy(out, name, n + 1);
    return 1;
}

void TrimListLine(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (unsigned char)line[n - 1] <= 32) --n;
    line[n] = '\0';
}

uint32_t ProgressPercent(uint32_t done, uint32_t total)
{
    if (total == 0) return 0;
    return (uint32_t)((uint64_t)done * 100u / total);
}

int ProgressRefreshDue(uint32_t now, uint32_t* lastTick)
{
    if (now < *lastTick) now = *lastTick + 10000u;
    if ((uint32_t)(now - *lastTick) > 500u) {
        *lastTick = now;
        return 1;
    }
    return 0;
}
