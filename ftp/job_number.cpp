#include "job_number.h"

#include <stdio.h>
#include <string.h>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void CopyBounded(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    size_t n = text ? strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

unsigned long ReadCounterNumber(const char* bytes, size_t length)
{
    if (!bytes) return 0;
    if (length > COUNTER_READ_BYTES) length = COUNTER_READ_BYTES;
    size_t i = 0;
    while (i < length && IsSpace(bytes[i])) ++i;
    bool negative = false;
    if (i < length && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    unsigned long value = 0;
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = (value * 10u + (unsigned long)(bytes[i] - '0')) & 0xFFFFFFFFul;
    if (negative) value = (0u - value) & 0xFFFFFFFFul;
    return value;
}

unsigned long NextJobNumber(unsigned long n)
{
    return (n + 1u) & 0xFFFFFFFFul;
}

int FormatCounterText(char* out, size_t size, unsigned long number)
{
    if (!out || size == 0) return 0;
    int n = snprintf(out, size, "%08lu", number & 0xFFFFFFFFul);
    if (n < 0) { out[0] = '\0'; return 0; }
    return (size_t)n < size ? n : (int)(size - 1);
}

int FormatJobDirName(char* out, size_t size, unsigned long number, unsigned long timeLow)
{
    if (!out || size == 0) return 0;
    int n = snprintf(out, size, "%08lu.%03x", number & 0xFFFFFFFFul,
                     (unsigned)(timeLow & 0xFFFu));
    if (n < 0) { out[0] = '\0'; return 0; }
    return (size_t)n < size ? n : (int)(size - 1);
}

void BuildProxyString(char* out, size_t size, const char* host, const char* port)
{
    if (!out || size == 0) return;
    CopyBounded(out, size, host);
    if (host && host[0] && port && port[0]) {
        size_t used = strlen(out);
        CopyBounded(out + used, size - used, ":");
        used = strlen(out);
        CopyBounded(out + used, size - used, port);
    }
}

int BuildCounterPath(char* out, size_t size, const char* tempDir)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!tempDir || !tempDir[0]) return 0;   // never a path relative to somewhere unknown
    size_t dirLength = strlen(tempDir);
    size_t total = dirLength + strlen(COUNTER_FILE_NAME);
    if (total > COUNTER_PATH_MAX || total >= size) return 0;
    memcpy(out, tempDir, dirLength);
    memcpy(out + dirLength, COUNTER_FILE_NAME, strlen(COUNTER_FILE_NAME) + 1);
    return 1;
}
