#include "cmdline.h"

namespace {

const char kBlank = ' ';

// A bounded text being built: `need` counts what the whole text would take,
// so a caller learns whether (and by how much) the buffer was too small.
struct Out {
    char* buf;
    int size;
    int len;
    int need;
    char last;   // last character of the whole text, NUL while it is empty

    Out(char* b, int s) : buf(b), size(s), len(0), need(0), last('\0')
    {
        if (buf && size > 0) buf[0] = '\0';
    }
    void Put(char c)
    {
        ++need;
        last = c;
        if (buf && len < size - 1) {
            buf[len++] = c;
            buf[len] = '\0';
        }
    }
    bool Cut() const { return need > len; }
};

// Copies up to the next blank or the end; every character is consumed even
// when the buffer is full, so an over-long value never spills into the next word.
const char* CopyToken(const char* pos, Out& out)
{
    while (*pos != '\0' && *pos != kBlank) out.Put(*pos++);
    return pos;
}

bool IsSwitch(const char* pos, char upper)
{
    return pos[0] == '-' && (pos[1] == upper || pos[1] == upper - 'A' + 'a');
}

bool IsBlankOrEnd(char c)
{
    return c == '\0' || c == kBlank;
}

const char* SkipBlanks(const char* pos)
{
    while (*pos == kBlank) ++pos;
    return pos;
}

// The word at `pos` (blanks before it skipped) into the item; returns the
// start of the word after it.
const char* TakeWord(const char* pos, BatchItem* item)
{
    pos = SkipBlanks(pos);
    item->word = pos;
    while (!IsBlankOrEnd(*pos)) ++pos;
    item->wordLength = (int)(pos - item->word);
    return SkipBlanks(pos);
}

// A word that is exactly one of the batch switches, standing where a file
// name was due.
bool IsBareBatchSwitch(const BatchItem& item)
{
    if (item.wordLength != 2) return false;
    return IsSwitch(item.word, 'S') || IsSwitch(item.word, 'R') || IsSwitch(item.word, 'M') ||
           IsSwitch(item.word, 'C');
}

// The token kinds of the start-up walk. Parsing and masking share this one
// reading, so that the echo hides exactly the value the parser took.
enum TokenKind { kWord, kRdocs, kUnattended, kUsage, kHost, kPassword, kUser };

TokenKind Classify(const char* pos)
{
    if (IsSwitch(pos, 'D')) return kRdocs;
    if (IsSwitch(pos, 'Q')) return kUnattended;
    if ((pos[0] == '-' || pos[0] == '/') && pos[1] == '?') return kUsage;
    if (IsSwitch(pos, 'H')) return kHost;
    if (IsSwitch(pos, 'P')) return kPassword;
    if (IsSwitch(pos, 'U')) return kUser;
    return kWord;
}

bool IsValueSwitch(TokenKind kind)
{
    return kind == kHost || kind == kPassword || kind == kUser;
}

void SetFlag(int* flag)
{
    if (flag) *flag = 1;
}

} // namespace

int ParseCommandLineText(const char* line, const CommandLineTargets& t)
{
    int cuts = 0;
    Out commandString(t.commandString, t.commandStringSize);
    const char* pos = line ? line : "";
    while (*pos != '\0') {
        TokenKind kind = Classify(pos);
        switch (kind) {
        case kRdocs: SetFlag(t.rdocsMode); pos += 2; continue;
        case kUnattended: SetFlag(t.unattended); pos += 2; continue;
        case kUsage: SetFlag(t.usage); pos += 2; continue;
        default: break;
        }
        if (IsValueSwitch(kind)) {
            char* field = kind == kHost ? t.host : kind == kPassword ? t.password : t.user;
            int size = kind == kHost ? t.hostSize : kind == kPassword ? t.passwordSize : t.userSize;
            Out value(field, size);
            pos = CopyToken(pos + 2, value);
            // The last of several identical switches wins, so only its cut counts.
            int bit = kind == kHost ? CMDLINE_CUT_HOST
                    : kind == kPassword ? CMDLINE_CUT_PASSWORD : CMDLINE_CUT_USER;
            cuts = value.Cut() ? (cuts | bit) : (cuts & ~bit);
            if (*pos == kBlank) ++pos;
            continue;
        }
        if (commandString.last != '\0' && commandString.last != kBlank)
            commandString.Put(kBlank);
        pos = CopyToken(pos, commandString);
        if (*pos == kBlank) ++pos;
    }
    if (commandString.Cut()) cuts |= CMDLINE_CUT_COMMAND_STRING;
    return cuts;
}

const char* NextWord(const char* text, char* outWord, int outSize, int* cut)
{
    Out word(outWord, outSize);
    while (*text == kBlank) ++text;
    text = CopyToken(text, word);
    while (*text == kBlank) ++text;
    if (cut) *cut = word.Cut() ? 1 : 0;
    return text;
}

int MaskPasswordInCommandLine(const char* line, char* out, int outSize)
{
    static const char kMask[] = "*****";
    Out echo(out, outSize);
    const char* pos = line ? line : "";
    // Walk the tokens exactly as ParseCommandLineText does, copying the text
    // through and replacing only password values.
    while (*pos != '\0') {
        TokenKind kind = Classify(pos);
        if (kind != kWord) {
            echo.Put(pos[0]);
            echo.Put(pos[1]);
            pos += 2;
            if (!IsValueSwitch(kind)) continue;
        }
        if (kind == kPassword) {
            if (*pos != '\0' && *pos != kBlank)
                for (const char* m = kMask; *m; ++m) echo.Put(*m);
            while (*pos != '\0' && *pos != kBlank) ++pos;
        } else {
            pos = CopyToken(pos, echo);
        }
        if (*pos == kBlank) echo.Put(*pos++);
    }
    return echo.need;
}

int EchoPieceLength(const char* text, int longest)
{
    int length = 0;
    int lastBlank = -1;
    while (text[length] != '\0') {
        if (length == longest)
            return lastBlank >= 0 ? lastBlank + 1 : longest;
        if (text[length] == kBlank) lastBlank = length;
        ++length;
    }
    return length;
}

const char* NextBatchItem(const char* text, BatchItem* item)
{
    static const struct { char upper; BatchKind kind; } kSwitches[] = {
        {'C', BATCH_SETTINGS}, {'M', BATCH_LIST}, {'R', BATCH_RECEIVE}, {'S', BATCH_SEND},
    };
    text = SkipBlanks(text);
    item->letter = '\0';
    item->word = text;
    item->wordLength = 0;
    if (text[0] != '-') {
        item->kind = BATCH_LIST;
        return TakeWord(text, item);
    }
    for (const auto& s : kSwitches) {
        if (!IsSwitch(text, s.upper)) continue;
        item->kind = s.kind;
        item->letter = text[1];
        if (s.kind == BATCH_SETTINGS) {
            item->word = text + 2;
            return SkipBlanks(text + 2);
        }
        return TakeWord(text + 2, item);
    }
    item->kind = BATCH_UNKNOWN_SWITCH;
    return TakeWord(text, item);
}

BatchProblem CheckBatchWords(const char* commandString, int longestName, BatchItem* bad)
{
    const char* pos = commandString ? commandString : "";
    BatchItem item;
    for (pos = SkipBlanks(pos); *pos != '\0';) {
        pos = NextBatchItem(pos, &item);
        BatchProblem problem = BATCH_GOOD;
        if (item.kind == BATCH_UNKNOWN_SWITCH)
            problem = BATCH_BAD_SWITCH;
        else if (item.kind != BATCH_SETTINGS && (item.wordLength == 0 || IsBareBatchSwitch(item)))
            problem = BATCH_MISSING_NAME;
        else if (item.wordLength > longestName)
            problem = BATCH_NAME_TOO_LONG;
        if (problem != BATCH_GOOD) {
            if (bad) *bad = item;
            return problem;
        }
    }
    if (bad) {
        bad->kind = BATCH_LIST;
        bad->letter = '\0';
        bad->word = pos;
        bad->wordLength = 0;
    }
    return BATCH_GOOD;
}
