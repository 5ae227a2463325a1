/*
 * Works out what a transfer needs to know without touching network or disk: names on the server,
 * server reply codes, list file text, progress and the account of a job. Results go into caller
 * buffers that hold an empty string when no name could be built, and mostly 1 or 0 comes back.
 * Remote names start from SplitLocalPath; the search for a free one reaches the server through the
 * caller's NameLooker. List text passes from DetectListEncoding through NextListLine to
 * ForEachListPiece. JobLedger alone keeps state between calls: Plan comes first, then EnterJob,
 * then FileWhole per file.
 */
#include "transfer_rules.h"

#include <stdio.h>
#include <string.h>

namespace {

// Copies n characters of src into out (size bytes); 0 when they were cut.
int CopyPart(char* out, size_t size, const char* src, size_t n)
{
    int fits = 1;
    // Room for the terminator is taken off first, so size must be at least 1; a size of 0 would
    // wrap to a huge limit.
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
    // A null path counts as a fit with four empty parts: a time name then simply has no extension,
    // while a name taken from the path comes out empty and is refused.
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
    // Searched only behind the last separator, so a dot in a directory name is no extension.
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".profile" is all extension with an empty name.
    const char* dot = strrchr(file, '.');
    size_t nameLen = dot ? (size_t)(dot - file) : strlen(file);
    fits &= CopyPart(parts->name, sizeof parts->name, file, nameLen);
    if (dot) fits &= CopyPart(parts->ext, sizeof parts->ext, dot, strlen(dot));
    return fits;
}

namespace {

// The remote name of `path`: byName its own, else the time name with its
// choice number (1: none).
int MakeRemoteName(const char* path, int byName, int hour, int minute, int second, unsigned choice,
                   char* out, size_t outSize)
{
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    PathParts parts;
    // A cut in whichever part refuses the path, even in the directory, which the remote name does
    // not use.
    if (!SplitLocalPath(path, &parts)) return 0;
    // Holds the longest name and extension together, 511 + 511 characters and the terminator, so
    // snprintf cuts nothing.
    char name[1100];
    if (byName)
        snprintf(name, sizeof name, "%s%s", parts.name, parts.ext);
    else if (choice <= 1)
        snprintf(name, sizeof name, "%02d%02d%02d%s", hour, minute, second, parts.ext);
    else
        snprintf(name, sizeof name, "%02d%02d%02d-%u%s", hour, minute, second, choice, parts.ext);
    size_t n = strlen(name);
    if (n == 0 || n > outSize - 1) return 0;
    // The cast matters where char is signed: code page bytes above 127 would be negative and look
    // like control characters.
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)name[i] < 32) return 0;
    memcpy(out, name, n + 1);
    return 1;
}

} // namespace

int BuildRemoteName(const char* path, int byName, int hour, int minute, int second,
                    char* out, size_t outSize)
{
    return MakeRemoteName(path, byName, hour, minute, second, 1, out, outSize);
}

int NumberedTimeName(const char* path, int hour, int minute, int second, unsigned n, char* out,
                     size_t outSize)
{
    return MakeRemoteName(path, 0, hour, minute, second, n, out, outSize);
}

int TempStoreName(const char* finalName, int (*isLeadByte)(unsigned char), char* out, size_t outSize)
{
    const size_t suffix = sizeof TEMP_NAME_SUFFIX - 1;
    if (outSize) out[0] = '\0';
    size_t n = strlen(finalName);
    if (n == 0) return 0;
    size_t keep = 0;
    // Whole characters only, as many as leave room for the suffix.
    while (keep < n) {
        // A lead byte moves on by two, together with its second byte. One that ends the name has
        // no partner and counts as a single character.
        size_t step = isLeadByte && isLeadByte((unsigned char)finalName[keep]) && keep + 1 < n ? 2 : 1;
        // With the 5 characters of the suffix, at most 75 of the final name stay. A double-byte
        // character starting at offset 74 would need 76, so it is dropped whole and 74 stay.
        if (keep + step + suffix > TEMP_NAME_MAX) break;
        keep += step;
    }
    if (keep + suffix + 1 > outSize) return 0;
    memcpy(out, finalName, keep);
    memcpy(out + keep, TEMP_NAME_SUFFIX, suffix + 1);
    return 1;
}

NameLook JudgeSizeLook(const char* reply, size_t length)
{
    const int kSize = 213, kNoFile = 550;
    int code = FinalReplyCode(reply, length);
    if (code == kSize) return NAME_TAKEN;
    if (code == kNoFile) return NAME_FREE;
    return NAME_UNKNOWN;
}

FreeNameResult FindFreeTimeName(const char* path, int hour, int minute, int second,
                                NameLooker* looker, char* out, size_t outSize, unsigned* tried)
{
    if (tried) *tried = 0;
    for (unsigned n = 1; n <= TIME_NAME_CHOICES; ++n) {
        if (!NumberedTimeName(path, hour, minute, second, n, out, outSize)) return FREE_NAME_NONE;
        if (tried) *tried = n;
        switch (looker->Look(out)) {
        // Leaves the switch only; the loop goes on to the next number.
        case NAME_TAKEN: break;
        case NAME_LOOK_FAILED: out[0] = '\0'; return FREE_NAME_FAILED;
        case NAME_FREE:
        case NAME_UNKNOWN:
        // An unknown answer ends the search too. Counted as taken, a server that never answers
        // SIZE usefully would use up all the choices and no file could be sent.
        default: return FREE_NAME_FOUND;
        }
    }
    out[0] = '\0';
    return FREE_NAME_NONE;
}

uint32_t SpreadWaitMs(uint32_t base, uint32_t random)
{
    // For base 1000 this is 500 plus 0 to 1000, so 500 to 1500 ms. The 64-bit sum keeps the
    // divisor from wrapping to 0 at the largest base.
    return base / 2 + (uint32_t)((uint64_t)random % ((uint64_t)base + 1));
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

int IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

uint32_t ProgressPercent(uint64_t done, uint64_t total)
{
    if (total == 0) return 0;
    const uint64_t kPercent = 100;
    // Up to this limit done * 100 fits in 64 bits; above it the product would wrap.
    if (done <= ~(uint64_t)0 / kPercent) return (uint32_t)(done * kPercent / total);
    // Beyond that, whole shares and then the rest added up a hundred times,
    // each sum kept below total, so that nothing overflows.
    uint64_t percent = (done / total) * kPercent;
    const uint64_t rest = done % total;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < kPercent; ++i) {
        // Asks whether sum + rest reaches total without forming that sum, which could overflow.
        // With total 3 and rest 2, a hundred additions make 200, which passes 3 sixty-six times:
        // 66 percent.
        if (sum >= total - rest) {
            sum -= total - rest;
            ++percent;
        } else {
            sum += rest;
        }
    }
    return (uint32_t)percent;
}

int ProgressRefreshDue(uint32_t now, uint32_t* lastTick)
{
    if (now < *lastTick) now = *lastTick + kTickWentBackMs;
    if ((uint32_t)(now - *lastTick) > kRefreshIntervalMs) {
        *lastTick = now;
        return 1;
    }
    return 0;
}

int FinalReplyCode(const char* reply, size_t length)
{
    if (!reply) return 0;
    // Trailing line ends do not start a line of their own.
    while (length > 0 && (reply[length - 1] == '\r' || reply[length - 1] == '\n')) --length;
    // Ends up at the start of the last line: "226-Closing\r\n226 Done\r\n" is judged by "226 Done"
    // and gives 226.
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

int IsValidUtf8(const char* bytes, size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t more;
        unsigned char low = 0x80, high = 0xBF;   // the second byte's range
        // C0 and C1 are left out because they could only start overlong forms of 7-bit characters;
        // a stray continuation byte falls through to the refusal as well.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;           // no overlong forms
            if (c == 0xED) high = 0x9F;          // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;          // nothing beyond U+10FFFF
        } else {
            return 0;
        }
        // Checked before the following bytes are read, so a sequence cut off by the end of the
        // text is refused and not read past.
        if (length - i - 1 < more) return 0;
        if (p[i + 1] < low || p[i + 1] > high) return 0;
        for (size_t k = 2; k <= more; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
        i += more + 1;
    }
    return 1;
}

ListEncoding DetectListEncoding(const char* bytes, size_t length, size_t* bodyStart)
{
    static const char kBom[] = "\xEF\xBB\xBF";
    const size_t kBomLength = sizeof kBom - 1;
    if (bodyStart) *bodyStart = 0;
    // The mark decides alone; the bytes after it are not checked here, so a caller converting them
    // can still meet malformed UTF-8.
    if (length >= kBomLength && memcmp(bytes, kBom, kBomLength) == 0) {
        if (bodyStart) *bodyStart = kBomLength;
        return LIST_UTF8;
    }
    int high = 0;
    for (size_t i = 0; i < length && !high; ++i) high = (unsigned char)bytes[i] > 127;
    // Pure 7-bit text goes to the code page without a validity check.
    return high && IsValidUtf8(bytes, length) ? LIST_UTF8 : LIST_CODE_PAGE;
}

int NextListLine(const char* text, size_t length, size_t* pos, const char** line,
                 size_t* lineLength)
{
    if (*pos >= length) return 0;
    const char* start = text + *pos;
    // The line points into text and has no terminator of its own, so callers must use the length.
    // "a\n\nb\n" gives "a", an empty line and "b", with no further line after the last "\n".
    const char* end = static_cast<const char*>(memchr(start, '\n', length - *pos));
    size_t n = end ? (size_t)(end - start) : length - *pos;
    *line = start;
    *lineLength = n;
    *pos += n + (end ? 1 : 0);
    return 1;
}

size_t ForEachListPiece(const char* line, size_t length, void (*take)(const char* piece, void* context),
                        void* context)
{
    const size_t kPiece = LIST_PIECE_MAX;
    size_t count = 0;
    char piece[kPiece + 1];
    // Steps by the full piece size whatever trimming removes: a line of 1000 characters gives
    // pieces of 511 and 489. The same buffer serves each piece, so take must copy what it wants to
    // keep.
    for (size_t at = 0; at < length; at += kPiece) {
        size_t n = length - at < kPiece ? length - at : kPiece;
        memcpy(piece, line + at, n);
        piece[n] = '\0';
        TrimListLine(piece);
        if (!piece[0]) continue;
        ++count;
        if (take) take(piece, context);
    }
    return count;
}

void JobLedger::Plan(const std::vector<std::string>& paths)
{
    paths_ = paths;
    planned_ = 1;
    directory_.clear();
    whole_ = 0;
}

void JobLedger::Clear()
{
    paths_.clear();
    planned_ = 0;
    directory_.clear();
    whole_ = 0;
}

void JobLedger::EnterJob(const char* name)
{
    // Entering the same directory again changes nothing, so the count survives a call before each
    // file. The null test must come before the comparison, which needs a real string.
    if (!planned_ || !name || directory_ == name) return;
    directory_ = name;
    whole_ = 0;
}

void JobLedger::FileWhole()
{
    // Only a number is kept, not which file arrived, so files must be reported in planned order
    // for the names to match.
    if (planned_ && !directory_.empty() && whole_ < paths_.size()) ++whole_;
}

int JobLedger::Incomplete() const
{
    return planned_ && !directory_.empty() && whole_ < paths_.size() ? 1 : 0;
}

// Names(0, WholeCount()) are the files that arrived, Names(WholeCount(), PlannedCount()) those
// still lacking. A last beyond the plan is cut to its end.
std::vector<std::string> JobLedger::Names(size_t first, size_t last) const
{
    std::vector<std::string> names;
    for (size_t i = first; i < last && i < paths_.size(); ++i) {
        char name[512];
        // The name the file has, or would have had, in the job directory.
        if (BuildRemoteName(paths_[i].c_str(), 1, 0, 0, 0, name, sizeof name)) names.push_back(name);
        else names.push_back(paths_[i]);
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, size_t longest, size_t* shown)
{
    std::string text;
    size_t n = 0;
    for (; n < names.size(); ++n) {
        size_t more = (text.empty() ? 0 : 2) + names[n].size();
        // Stops at the first name that does not fit, even if a later one would, so *shown counts a
        // leading run. With longest 10, "a.txt" and "b.txt" need 5 + 2 + 5 = 12, so only the first
        // goes in; a first name that is too long leaves the text empty.
        if (text.size() + more > longest) break;
        if (!text.empty()) text += ", ";
        text += names[n];
    }
    if (shown) *shown = n;
    return text;
}
