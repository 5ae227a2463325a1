/*
 * Works out the decisions around a file transfer without touching the network: the remote name for
 * a local path, the meaning of the server's reply text, the verdict on a finished transfer, and
 * the sizes and waits to use next. The functions keep no state between calls; what must last, such
 * as the last refresh tick or the current block size, is passed in by the caller. Reply texts come
 * with a length and are read only within it. The code taken from the last reply line is in the
 * form the verdict expects, with 0 for no usable final reply.
 */
#include "transfer_rules.h"

#include <stdio.h>
#include <string.h>

namespace {

// Copies n characters of src into out (size bytes); 0 when they were cut.
int CopyPart(char* out, size_t size, const char* src, size_t n)
{
    int fits = 1;
    // One byte is kept for the terminator, so `size` must be at least 1; with 0 the subtraction
    // would wrap.
    if (n > size - 1) {
        n = size - 1;
        fits = 0;
    }
    memcpy(out, src, n);
    out[n] = '\0';
    return fits;
}

} // namespace

// Splits "C:\jobs\a.tar.gz" into "C:", "\jobs\", "a.tar" and ".gz". Returns 0 when a part was cut
// to its field, though the other parts are still filled; a null path gives four empty parts and 1.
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
    // Searched only after the last separator, so a dot in a directory name never starts the
    // extension.
    const char* dot = strrchr(file, '.');
    size_t nameLen = dot ? (size_t)(dot - file) : strlen(file);
    fits &= CopyPart(parts->name, sizeof parts->name, file, nameLen);
    if (dot) fits &= CopyPart(parts->ext, sizeof parts->ext, dot, strlen(dot));
    return fits;
}

// By time, "x.pdf" at 9:05:07 becomes "090507.pdf". On failure the result is 0 and `out`, if it
// has room, is left empty.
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
    // A name that does not fit is refused rather than cut, since a cut name would denote another
    // file.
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

namespace {

const uint32_t kRefreshIntervalMs = 500;
// Added to a tick count that went back (it wraps after 49 days), so that the
// next block refreshes.
const uint32_t kTickWentBackMs = 10000;
const int kSizeReplyCode = 213;
// Reply classes: 2xx done, 4xx and 5xx refused.
const int kPositiveFirst = 200, kPositiveLast = 299;
const int kRefusalFirst = 400, kRefusalLast = 599;

int IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

uint32_t ProgressPercent(uint32_t done, uint32_t total)
{
    if (total == 0) return 0;
    // Widened first: 50,000,000 * 100 no longer fits 32 bits.
    return (uint32_t)((uint64_t)done * 100u / total);
}

int ProgressRefreshDue(uint32_t now, uint32_t* lastTick)
{
    if (now < *lastTick) now = *lastTick + kTickWentBackMs;
    // The unsigned difference stays 10000 even when the addition above wrapped past zero.
    if ((uint32_t)(now - *lastTick) > kRefreshIntervalMs) {
        *lastTick = now;
        return 1;
    }
    return 0;
}

// Takes the code from the last line only: "150 Opening\r\n226 Done\r\n" gives 226. Returns 0 when
// that line does not begin with a complete code.
int FinalReplyCode(const char* reply, size_t length)
{
    if (!reply) return 0;
    // Trailing line ends do not start a line of their own.
    while (length > 0 && (reply[length - 1] == '\r' || reply[length - 1] == '\n')) --length;
    size_t line = 0;
    for (size_t i = 0; i + 1 < length; ++i)
        if (reply[i] == '\n') line = i + 1;
    if (length - line < 3) return 0;
    const char* p = reply + line;
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return 0;
    // "226-" opens a multi-line reply that never ended; a fourth digit is no code.
    if (length - line > 3 && p[3] != ' ') return 0;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

int AnnouncedSize(const char* reply, size_t length, uint32_t* size)
{
    static const char kBytes[] = " bytes)";
    const size_t kBytesLength = sizeof kBytes - 1;
    if (!reply) return 0;
    for (size_t open = 0; open < length; ++open) {
        // Each parenthesis is tried in turn, so in "a(1).txt (5120 bytes)" the "(1)" is passed
        // over and 5120 is found.
        if (reply[open] != '(') continue;
        size_t i = open + 1;
        uint64_t value = 0;
        size_t digits = 0;
        // Stops once the value exceeds 32 bits, so a long run of digits cannot overflow the 64-bit
        // sum.
        while (i < length && IsDigit(reply[i]) && value <= 0xFFFFFFFFull) {
            value = value * 10 + (uint64_t)(reply[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 0xFFFFFFFFull) continue;
        if (length - i < kBytesLength || memcmp(reply + i, kBytes, kBytesLength) != 0) continue;
        if (size) *size = (uint32_t)value;
        return 1;
    }
    return 0;
}

int SizeReply(const char* reply, size_t length, uint32_t* size)
{
    if (FinalReplyCode(reply, length) != kSizeReplyCode) return 0;
    while (length > 0 && (reply[length - 1] == '\r' || reply[length - 1] == '\n')) --length;
    size_t line = 0;
    for (size_t i = 0; i + 1 < length; ++i)
        if (reply[i] == '\n') line = i + 1;
    // Skips the code and its blank. For a bare "213" this lies past the end, so no digit is read
    // and the result is 0.
    size_t i = line + 4;
    uint64_t value = 0;
    size_t digits = 0;
    while (i < length && IsDigit(reply[i])) {
        value = value * 10 + (uint64_t)(reply[i] - '0');
        if (value > 0xFFFFFFFFull) return 0;
        ++i;
        ++digits;
    }
    // Only blanks may follow the number.
    while (i < length && reply[i] == ' ') ++i;
    if (digits == 0 || i != length) return 0;
    if (size) *size = (uint32_t)value;
    return 1;
}

// The reply is judged before the count, so a refusal is reported as such even if the sizes differ.
// Without an announced size (`sized` 0) a 2xx reply alone completes the transfer.
TransferVerdict JudgeTransfer(int finalCode, int sized, uint32_t announced, uint32_t moved)
{
    if (finalCode >= kRefusalFirst && finalCode <= kRefusalLast) return TRANSFER_REFUSED;
    if (finalCode < kPositiveFirst || finalCode > kPositiveLast) return TRANSFER_NO_FINAL_REPLY;
    if (sized && moved != announced) return TRANSFER_SIZE_MISMATCH;
    return TRANSFER_COMPLETE;
}

namespace {

uint32_t PowerOfTwoAtMost(uint64_t value)
{
    // Zero also yields 1; the loop ends at 0x80000000, before doubling could overflow.
    uint32_t power = 1;
    while ((uint64_t)power * 2 <= value && power < 0x80000000u) power *= 2;
    return power;
}

uint32_t Clamp(uint64_t value, uint32_t low, uint32_t high)
{
    if (value < low) return low;
    if (value > high) return high;
    return (uint32_t)value;
}

} // namespace

uint32_t NextBlockSize(uint32_t current, uint32_t bytes, uint32_t us)
{
    current = Clamp(current, BLOCK_SIZE_MIN, BLOCK_SIZE_MAX);
    uint64_t doubled = (uint64_t)current * 2;
    if (bytes == 0) return current;
    if (us < BLOCK_MEASURABLE_US) return Clamp(doubled, BLOCK_SIZE_MIN, BLOCK_SIZE_MAX);
    // The bytes that would have moved in the target time at the measured speed. An ideal of 100000
    // is then rounded down to 65536; growth is limited to one doubling per call, while shrinking
    // is not.
    uint64_t ideal = (uint64_t)bytes * BLOCK_TARGET_US / us;
    uint64_t next = PowerOfTwoAtMost(ideal);
    if (next > doubled) next = doubled;
    return Clamp(next, BLOCK_SIZE_MIN, BLOCK_SIZE_MAX);
}

uint32_t UnsentBound(uint32_t current, uint32_t done, uint64_t elapsedUs)
{
    // Up to `current` of the bytes in `done` may still be waiting unsent, so they do not count
    // towards the speed.
    uint64_t moved = done > current ? done - current : 0;
    // Either enough time or enough bytes makes the measurement usable; the zero test also guards
    // the division below.
    if (elapsedUs == 0 || (elapsedUs < UNSENT_MEASURE_US && moved < UNSENT_EARLY_BYTES)) return current;
    uint64_t bound = moved * UNSENT_TARGET_US / elapsedUs;
    uint64_t doubled = (uint64_t)current * 2;
    if (bound > doubled) bound = doubled;
    return Clamp(bound, UNSENT_BYTES_FIRST, UNSENT_BYTES_MAX);
}

uint32_t CancelledCloseWaitMs(uint32_t sinceCancelMs)
{
    const uint32_t grace = CANCEL_GRACE_MS, least = CANCELLED_CLOSE_MIN_MS;
    // Without the comparison, a cancel older than the grace period would wrap to a huge wait.
    uint32_t left = sinceCancelMs < grace ? grace - sinceCancelMs : 0;
    return left > least ? left : least;
}
