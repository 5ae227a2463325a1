// Fuzz target: the report line formats, the bounded copy and the
// program-directory rule. Input: sizes and time fields, then three texts
// separated by NUL bytes. Every result must be terminated inside its buffer
// and the returned length must be what was written.
#include "transcript/report_lines.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {0, 1, 2, 3, 4, 7, 10, 18, 80, kHeadSize, kPathSize, kLogLineSize};
const int kSizeCount = sizeof kSizes / sizeof kSizes[0];

std::string NextText(ByteReader& in)
{
    std::string s;
    while (!in.Empty()) {
        char c = (char)in.Byte();
        if (!c) break;
        s += c;
    }
    return s;
}

void CheckResult(const std::vector<char>& buf, int size, int n)
{
    if (size <= 0) { FUZZ_CHECK(n == 0); return; }
    size_t len = BoundedLength(&buf[0], (size_t)size);
    FUZZ_CHECK(len < (size_t)size);
    FUZZ_CHECK(n >= 0 && (size_t)n == len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    const int outSize = kSizes[in.Byte() % kSizeCount];
    ReportTime t;
    // Real times are two-digit fields; odd ones must still be bounded.
    uint8_t wide = in.Byte();
    t.month = wide & 1 ? (int)in.U32() : in.Byte() % 13;
    t.day = wide & 2 ? (int)in.U32() : in.Byte() % 32;
    t.hour = wide & 4 ? (int)in.U32() : in.Byte() % 24;
    t.minute = wide & 8 ? (int)in.U32() : in.Byte() % 60;
    t.second = wide & 16 ? (int)in.U32() : in.Byte() % 60;
    const long elapsed = (long)(int32_t)in.U32();
    const std::string a = NextText(in), b = NextText(in), c = NextText(in);

    // Sized exactly, so ASan catches a write past the end.
    std::vector<char> out((size_t)(outSize > 0 ? outSize : 1), 'Z');
    std::vector<char>* heap = &out;
    char* buf = &out[0];

    int n = CopyBounded(buf, outSize, a.c_str());
    CheckResult(*heap, outSize, n);
    if (outSize > 0) FUZZ_CHECK(std::string(buf, n) == a.substr(0, outSize - 1));
    n = CopyBounded(buf, outSize, NULL);
    CheckResult(*heap, outSize, n);
    FUZZ_CHECK(n == 0);

    n = FormatReportHead(buf, outSize, t, b.empty() ? NULL : b.c_str());
    CheckResult(*heap, outSize, n);

    // The log lines of a head and a text: each bounded and ended in CR LF,
    // and every line moves on through the text.
    LogLines lines;
    StartLogLines(&lines, a.c_str(), c.c_str());
    int count = 0;
    while ((n = NextLogLine(&lines, t, buf, outSize)) > 0) {
        CheckResult(*heap, outSize, n);
        FUZZ_CHECK(n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n');
        FUZZ_CHECK(++count <= (int)c.size() + 1);
    }
    if (outSize < 4) FUZZ_CHECK(count == 0);
    else FUZZ_CHECK(count >= 1 && lines.position == (int)c.size());

    n = ResolveProgramDirPath(a.c_str(), b.c_str(), buf, outSize);
    if (n >= 0) CheckResult(*heap, outSize, n);
    if (outSize > 0) {
        std::string expected;
        if (b.find('\\') != std::string::npos) expected = b;
        else {
            size_t slash = a.rfind('\\');
            expected = (slash == std::string::npos ? std::string() : a.substr(0, slash + 1)) + b;
        }
        // Whole or not at all: a cut path would name another file.
        if (expected.size() < (size_t)outSize) FUZZ_CHECK(n >= 0 && std::string(buf, n) == expected);
        else FUZZ_CHECK(n == -1 && buf[0] == '\0');
    } else {
        FUZZ_CHECK(n == -1);
    }
    n = ResolveProgramDirPath(NULL, NULL, buf, outSize);
    if (outSize > 0) CheckResult(*heap, outSize, n);

    ElapsedParts p = SplitElapsed(elapsed);
    FUZZ_CHECK(p.hours >= 0 && p.minutes >= 0 && p.minutes < 60 && p.seconds >= 0 && p.seconds < 60);
    if (elapsed >= 0) FUZZ_CHECK(p.hours * 3600 + p.minutes * 60 + p.seconds == elapsed);
    else FUZZ_CHECK(p.hours == 0 && p.minutes == 0 && p.seconds == 0);
    return 0;
}
