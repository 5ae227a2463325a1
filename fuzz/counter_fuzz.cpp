// Fuzz target: the shared job counter. Input: up to 200 bytes of a counter
// file (the first 127 are read), followed by nothing else; the first 8 bytes
// also serve as raw numbers. Checks the reading against a model of the 32-bit
// atol, and that every name and counter text fits its room.
#include "ftp/job_number.h"
#include "ftp/proxy.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t ModelRead(const char* p, size_t n)
{
    if (n > COUNTER_READ_BYTES) n = COUNTER_READ_BYTES;
    size_t i = 0;
    while (i < n && IsSpace(p[i])) ++i;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    uint32_t v = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') v = v * 10u + (uint32_t)(p[i++] - '0');
    return negative ? 0u - v : v;
}

void CheckNames(unsigned long number, unsigned long timeLow)
{
    const uint32_t n32 = (uint32_t)number;
    char name[JOB_NAME_SIZE + 8];
    memset(name, 'Z', sizeof name);
    int len = FormatJobDirName(name, JOB_NAME_SIZE, number, timeLow);
    FUZZ_CHECK(len >= 12 && len <= JOB_NAME_SIZE - 1);
    FUZZ_CHECK(name[len] == '\0' && (size_t)len == strlen(name));
    FUZZ_CHECK(name[JOB_NAME_SIZE] == 'Z');   // nothing written past the room
    char expected[64];
    snprintf(expected, sizeof expected, "%08lu.%03x", (unsigned long)n32, (unsigned)(timeLow & 0xFFF));
    FUZZ_CHECK(strcmp(name, expected) == 0);

    char text[COUNTER_TEXT_SIZE + 8];
    memset(text, 'Z', sizeof text);
    len = FormatCounterText(text, COUNTER_TEXT_SIZE, number);
    FUZZ_CHECK(len >= 8 && len <= COUNTER_TEXT_SIZE - 1 && text[len] == '\0');
    FUZZ_CHECK(text[COUNTER_TEXT_SIZE] == 'Z');
    snprintf(expected, sizeof expected, "%08lu", (unsigned long)n32);
    FUZZ_CHECK(strcmp(text, expected) == 0);
    // What one client writes, the next reads back.
    FUZZ_CHECK(ReadCounterNumber(text, (size_t)len) == n32);

    // Smaller rooms cut, never overrun.
    for (size_t room = 1; room < JOB_NAME_SIZE; ++room) {
        std::vector<char> small(room, 'Z');
        int k = FormatJobDirName(&small[0], room, number, timeLow);
        FUZZ_CHECK(k >= 0 && (size_t)k < room && small[k] == '\0');
        k = FormatCounterText(&small[0], room, number);
        FUZZ_CHECK(k >= 0 && (size_t)k < room && small[k] == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200) size = 200;
    // An exact-size copy: reading a byte past `size` is caught.
    std::vector<char> bytes(data, data + size);
    const char* p = size ? &bytes[0] : "";
    const unsigned long n = ReadCounterNumber(p, size);
    FUZZ_CHECK(n <= 0xFFFFFFFFul);
    FUZZ_CHECK(n == ModelRead(p, size));
    // Bytes beyond the first 127 do not count.
    if (size > COUNTER_READ_BYTES) FUZZ_CHECK(ReadCounterNumber(p, COUNTER_READ_BYTES) == n);
    FUZZ_CHECK(ReadCounterNumber(NULL, size) == 0);

    const unsigned long next = NextJobNumber(n);
    // The last number stays where it is: the shared counter is never set back.
    FUZZ_CHECK(next == (n == 0xFFFFFFFFul ? n : n + 1));
    ByteReader in(data, size);
    const unsigned long low = in.U32();
    const unsigned long raw = low | ((unsigned long)in.U32() << 16 << 16);
    const unsigned long timeLow = in.U32();
    CheckNames(n, timeLow);
    CheckNames(next, ~timeLow);
    CheckNames(raw, timeLow);           // high bits beyond 32 are not part of the number
    CheckNames(0xFFFFFFFFul, 0xFFFFFFFFul);

    // Proxy and counter path texts from the same bytes, split at the first NUL.
    std::string host(p, BoundedLength(p, size));
    std::string rest = host.size() < size ? std::string(p + host.size() + 1, size - host.size() - 1) : "";
    rest = rest.c_str();
    const size_t rooms[] = {1, 2, 16, 80, 128, 300};
    for (size_t r = 0; r < sizeof rooms / sizeof rooms[0]; ++r) {
        std::vector<char> out(rooms[r], 'Z');
        BuildProxyString(&out[0], rooms[r], host.c_str(), rest.c_str());
        size_t len = BoundedLength(&out[0], rooms[r]);
        FUZZ_CHECK(len < rooms[r]);
        std::string expected = host;
        if (!host.empty() && !rest.empty()) expected += ":" + rest;
        FUZZ_CHECK(std::string(&out[0], len) == expected.substr(0, rooms[r] - 1));

        std::vector<char> path(rooms[r], 'Z');
        int ok = BuildCounterPath(&path[0], rooms[r], host.c_str());
        len = BoundedLength(&path[0], rooms[r]);
        FUZZ_CHECK(len < rooms[r]);
        if (ok) {
            FUZZ_CHECK(len <= COUNTER_PATH_MAX);
            FUZZ_CHECK(std::string(&path[0], len) == host + COUNTER_FILE_NAME);
        } else {
            FUZZ_CHECK(len == 0);
        }
    }
    return 0;
}
