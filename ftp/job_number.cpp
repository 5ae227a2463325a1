/*
 * Parses, advances and formats 32-bit job numbers, and joins the counter's local path and upload
 * name. The functions share no state and write only to the caller's buffers. Numbers are masked to
 * 32 bits because unsigned long is wider on some platforms. The formatters cut text that does not
 * fit, while the joining functions leave an empty string instead of a shortened name.
 */
#include "job_number.h"

#include <stdio.h>
#include <string.h>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

unsigned long ReadCounterNumber(const char* bytes, size_t length)
{
    unsigned long value = 0;
    ParseCounterNumber(bytes, length, &value);
    return value;
}

int ParseCounterNumber(const char* bytes, size_t length, unsigned long* number)
{
    if (number) *number = 0;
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
    size_t first = i;
    // Masking at each digit keeps the value modulo 2^32: "4294967297" ends as 1.
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = (value * 10u + (unsigned long)(bytes[i] - '0')) & 0xFFFFFFFFul;
    // A minus sign wraps the same way: "-1" gives 4294967295.
    if (negative) value = (0u - value) & 0xFFFFFFFFul;
    if (number) *number = value;
    // Only the moved index tells a written "0" from no digits, as both leave value 0.
    return i > first ? 1 : 0;
}

unsigned long NextJobNumber(unsigned long n)
{
    n &= 0xFFFFFFFFul;
    return n == 0xFFFFFFFFul ? n : n + 1u;
}

int FormatCounterText(char* out, size_t size, unsigned long number)
{
    if (!out || size == 0) return 0;
    int n = snprintf(out, size, "%08lu", number & 0xFFFFFFFFul);
    if (n < 0) { out[0] = '\0'; return 0; }
    // snprintf returns the length it wanted: 42 into 5 bytes stores "0000" and returns 8, so 4 is
    // reported.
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

int BuildCounterPath(char* out, size_t size, const char* tempDir)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!tempDir || !tempDir[0]) return 0;   // never a path relative to somewhere unknown
    size_t dirLength = strlen(tempDir);
    size_t total = dirLength + strlen(COUNTER_FILE_NAME);
    // The total leaves out the terminator, hence >= against size.
    if (total > COUNTER_PATH_MAX || total >= size) return 0;
    memcpy(out, tempDir, dirLength);
    memcpy(out + dirLength, COUNTER_FILE_NAME, strlen(COUNTER_FILE_NAME) + 1);
    return 1;
}

namespace {

// tempDir + name, whole or not at all.
int JoinWhole(char* out, size_t size, const char* tempDir, const char* name)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!tempDir || !tempDir[0]) return 0;
    size_t dirLength = strlen(tempDir), nameLength = strlen(name);
    if (dirLength + nameLength >= size) return 0;
    memcpy(out, tempDir, dirLength);
    memcpy(out + dirLength, name, nameLength + 1);
    return 1;
}

} // namespace

int BuildCounterUploadName(char* out, size_t size, const char* jobName)
{
    // JoinWhole takes strlen of the name, so null must stop here; an empty one would give every
    // client the same "latest.num.".
    if (!jobName || !jobName[0]) {
        if (out && size) out[0] = '\0';
        return 0;
    }
    return JoinWhole(out, size, COUNTER_FILE_NAME ".", jobName);
}
