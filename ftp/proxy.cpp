#include "proxy.h"

#include <string.h>

namespace {

// Appends text to the NUL-terminated out (size bytes), cut to fit.
void Append(char* out, size_t size, const char* text)
{
    size_t used = strlen(out);
    size_t n = strlen(text);
    if (n > size - 1 - used) n = size - 1 - used;
    memcpy(out + used, text, n);
    out[used + n] = '\0';
}

} // namespace

void BuildProxyString(char* out, size_t size, const char* host, const char* port)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!host) return;
    Append(out, size, host);
    if (host[0] && port && port[0]) {
        Append(out, size, ":");
        Append(out, size, port);
    }
}
