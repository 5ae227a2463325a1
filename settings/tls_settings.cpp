/*
 * Turns settings text into numbers: both parsers answer blank text with 0 themselves and leave the
 * rest to one bounded digit reader.
 */
#include "tls_settings.h"

namespace {

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Digits with blanks around; -1 when there are none or something else.
long ParseNumber(const char* text, long most)
{
    const char* p = SkipBlanks(text);
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Checked after each digit, so a long run of digits ends here before v can overflow.
        if (v > most) return -1;
        ++digits;
    }
    p = SkipBlanks(p);
    return digits && !*p ? v : -1;
}

} // namespace

int ParseFtpTls(const char* text)
{
    if (!text || !*SkipBlanks(text)) return 0;
    return (int)ParseNumber(text, 2);
}

long ParseFtpPort(const char* text)
{
    if (!text || !*SkipBlanks(text)) return 0;
    const long v = ParseNumber(text, 65535);
    // A written "0" is refused, because 0 already means an empty value.
    return v == 0 ? -1 : v;
}
