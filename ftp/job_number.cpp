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
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = (value * 10u + (unsigned long)(bytes[i] - '0')) & 0xFFFFFFFFul;
    if (negative) value = (0u - value) & 0xFFFFFFFFul;
    if (number) *number = value;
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

int BuildCounterFetchPath(char* out, size_t size, const char* tempDir, unsigned long processId)
{
    char name[32];
    snprintf(name, sizeof name, "latest.%08lx.get", processId & 0xFFFFFFFFul);
    return JoinWhole(out, size, tempDir, name);
}

int BuildCounterUploadName(char* out, size_t size, const char* jobName)
{
    if (!jobName || !jobName[0]) {
        if (out && size) out[0] = '\0';
        return 0;
    }
    return JoinWhole(out, size, COUNTER_FILE_NAME ".", jobName);
}

int ConnectionLost(unsigned long code)
{
    switch (code) {
    case 12002:   // ERROR_INTERNET_TIMEOUT
    case 12017:   // ERROR_INTERNET_OPERATION_CANCELLED
    case 12030:   // ERROR_INTERNET_CONNECTION_ABORTED
    case 12031:   // ERROR_INTERNET_CONNECTION_RESET
    case 12111:   // ERROR_FTP_DROPPED
    case 10050:   // WSAENETDOWN
    case 10052:   // WSAENETRESET
    case 10053:   // WSAECONNABORTED
    case 10054:   // WSAECONNRESET
    case 10057:   // WSAENOTCONN
    case 10058:   // WSAESHUTDOWN
    case 10060:   // WSAETIMEDOUT
        return 1;
    default:
        return 0;
    }
}

void ComposeErrorText(char* out, size_t size, const char* words, unsigned long code,
                      const char* codeText)
{
    if (!out || size == 0) return;
    // The system's texts end with a line end; only what comes before counts.
    size_t textLength = words ? strlen(words) : 0;
    while (textLength > 0 && (unsigned char)words[textLength - 1] < 32) --textLength;
    if (textLength == 0) {
        CopyBounded(out, size, codeText ? codeText : "");
        return;
    }
    // The number goes after the words, and is kept when the words are cut.
    char number[16];
    snprintf(number, sizeof number, " (%lu)", code & 0xFFFFFFFFul);
    size_t numberLength = strlen(number);
    size_t room = size - 1;
    if (numberLength > room) numberLength = room;
    if (textLength > room - numberLength) textLength = room - numberLength;
    memmove(out, words, textLength);
    memcpy(out + textLength, number, numberLength);
    out[textLength + numberLength] = '\0';
}

void ComposeLocalError(char* out, size_t size, const char* path, const char* systemText,
                       unsigned long code, const char* codeText)
{
    if (!out || size == 0) return;
    CopyBounded(out, size, path && path[0] ? path : COUNTER_FILE_NAME);
    size_t used = strlen(out);
    CopyBounded(out + used, size - used, ": ");
    used = strlen(out);
    ComposeErrorText(out + used, size - used, systemText, code, codeText);
}
