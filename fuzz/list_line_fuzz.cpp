// Fuzz target: list-line trimming, local path splitting, remote names, the
// progress percentage and the refresh rule. Input: a few control bytes, then
// a line or path (up to 2000 bytes, NUL ends it).
#include "ftp/transfer_rules.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

const size_t kOutSizes[] = {1, 2, 5, 13, 64, 256, 260, 512, 2048};
const int kOutSizeCount = sizeof kOutSizes / sizeof kOutSizes[0];

bool IsSep(char c) { return c == '\\' || c == '/'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    const uint8_t flags = in.Byte();
    const size_t outSize = kOutSizes[in.Byte() % kOutSizeCount];
    const int hour = flags & 1 ? (int)in.U32() : in.Byte() % 24;
    const int minute = flags & 1 ? (int)in.U32() : in.Byte() % 60;
    const int second = flags & 1 ? (int)in.U32() : in.Byte() % 60;
    const uint32_t done = in.U32(), total = in.U32(), now = in.U32();
    uint32_t last = in.U32();
    std::string text(reinterpret_cast<const char*>(in.Rest()), in.Left() < 2000 ? in.Left() : 2000);
    text = text.c_str();

    // List line: a prefix, nothing at or below 32 at its end, only such cut.
    {
        std::vector<char> line(text.begin(), text.end());
        line.push_back('\0');
        TrimListLine(&line[0]);
        size_t n = strlen(&line[0]);
        FUZZ_CHECK(n <= text.size());
        FUZZ_CHECK(text.compare(0, n, &line[0]) == 0);
        FUZZ_CHECK(n == 0 || (unsigned char)line[n - 1] > 32);
        for (size_t i = n; i < text.size(); ++i) FUZZ_CHECK((unsigned char)text[i] <= 32);
    }

    // Path split: the parts put together give the path back when they fit.
    PathParts parts;
    memset(&parts, 'Z', sizeof parts);
    const int fits = SplitLocalPath(text.c_str(), &parts);
    FUZZ_CHECK(BoundedLength(parts.drive, sizeof parts.drive) < sizeof parts.drive);
    FUZZ_CHECK(BoundedLength(parts.dir, sizeof parts.dir) < sizeof parts.dir);
    FUZZ_CHECK(BoundedLength(parts.name, sizeof parts.name) < sizeof parts.name);
    FUZZ_CHECK(BoundedLength(parts.ext, sizeof parts.ext) < sizeof parts.ext);
    const std::string joined = std::string(parts.drive) + parts.dir + parts.name + parts.ext;
    if (fits) {
        FUZZ_CHECK(joined == text);
        FUZZ_CHECK(strpbrk(parts.name, "\\/") == NULL && strpbrk(parts.ext, "\\/") == NULL);
        FUZZ_CHECK(parts.ext[0] == '\0' || (parts.ext[0] == '.' && strchr(parts.ext + 1, '.') == NULL));
        size_t d = strlen(parts.dir);
        FUZZ_CHECK(d == 0 || IsSep(parts.dir[d - 1]));
    } else {
        FUZZ_CHECK(text.size() > 511);
    }
    FUZZ_CHECK(SplitLocalPath(NULL, &parts) == 1 && parts.name[0] == '\0');

    // Remote name: usable (non-empty, fits, no control characters) or empty.
    for (int byName = 0; byName < 2; ++byName) {
        std::vector<char> out(outSize, 'Z');
        int ok = BuildRemoteName(text.c_str(), byName, hour, minute, second, &out[0], outSize);
        size_t n = BoundedLength(&out[0], outSize);
        FUZZ_CHECK(n < outSize);
        if (!ok) {
            FUZZ_CHECK(n == 0);
            continue;
        }
        FUZZ_CHECK(n > 0);
        for (size_t i = 0; i < n; ++i) FUZZ_CHECK((unsigned char)out[i] >= 32);
        SplitLocalPath(text.c_str(), &parts);
        std::string expected;
        if (byName) {
            expected = std::string(parts.name) + parts.ext;
        } else {
            char stamp[64];
            snprintf(stamp, sizeof stamp, "%02d%02d%02d", hour, minute, second);
            expected = std::string(stamp) + parts.ext;
        }
        FUZZ_CHECK(std::string(&out[0], n) == expected);
        FUZZ_CHECK(strpbrk(&out[0], "\\/") == NULL);
    }

    // Percent: exact for every 32-bit size.
    uint32_t percent = ProgressPercent(done, total);
    if (total == 0) FUZZ_CHECK(percent == 0);
    else FUZZ_CHECK(percent == (uint32_t)((uint64_t)done * 100u / total));
    if (done <= total) FUZZ_CHECK(percent <= 100);

    // Refresh rule.
    uint32_t before = last;
    int due = ProgressRefreshDue(now, &last);
    uint32_t effective = now < before ? before + 10000u : now;
    FUZZ_CHECK(due == ((uint32_t)(effective - before) > 500u));
    FUZZ_CHECK(last == (due ? effective : before));
    return 0;
}
