#include "cmdline.h"

namespace {

const char kBlank = ' ';

// Appends c to buf when there is room for it and the terminator.
void Append(char* buf, int size, int& len, char c)
{
    if (len < size - 1) {
        buf[len++] = c;
        buf[len] = '\0';
    }
}

// Copies up to the next blank or the end; every character is consumed even
// when the buffer is full, so an over-long value never spills into the next word.
const char* CopyToken(const char* pos, char* buf, int size, int& len)
{
    while (*pos != '\0' && *pos != kBlank) {
        Append(buf, size, len, *pos);
        ++pos;
    }
    return pos;
}

bool IsSwitch(const char* pos, char upper)
{
    return pos[0] == '-' && (pos[1] == upper || pos[1] == upper - 'A' + 'a');
}

} // namespace

void ParseCommandLineText(const char* line, const CommandLineTargets& t)
{
    int csLen = 0;
    if (t.commandStringSize > 0) t.commandString[0] = '\0';
    const char* pos = line ? line : "";
    while (*pos != '\0') {
        if (IsSwitch(pos, 'D')) {
            *t.rdocsMode = 1;
            pos += 2;
            continue;
        }
        char* field = 0;
        int fieldSize = 0;
        if (IsSwitch(pos, 'H')) { field = t.host; fieldSize = t.hostSize; }
        else if (IsSwitch(pos, 'P')) { field = t.password; fieldSize = t.passwordSize; }
        else if (IsSwitch(pos, 'U')) { field = t.user; fieldSize = t.userSize; }
        if (field) {
            int len = 0;
            if (fieldSize > 0) field[0] = '\0';
            pos = CopyToken(pos + 2, field, fieldSize, len);
            if (*pos == kBlank) ++pos;
            continue;
        }
        if (csLen > 0 && t.commandString[csLen - 1] != kBlank)
            Append(t.commandString, t.commandStringSize, csLen, kBlank);
        pos = CopyToken(pos, t.commandString, t.commandStringSize, csLen);
        if (*pos == kBlank) ++pos;
    }
}

const char* NextWord(const char* text, char* outWord, int outSize)
{
    int len = 0;
    if (outSize > 0) outWord[0] = '\0';
    while (*text == kBlank) ++text;
    text = CopyToken(text, outWord, outSize, len);
    while (*text == kBlank) ++text;
    return text;
}

void MaskPasswordInCommandLine(const char* line, char* out, int outSize)
{
    static const char kMask[] = "*****";
    int len = 0;
    if (outSize > 0) out[0] = '\0';
    const char* pos = line ? line : "";
    // Walk the tokens exactly as ParseCommandLineText does, copying the text
    // through and replacing only password values.
    while (*pos != '\0') {
        if (IsSwitch(pos, 'D')) {
            Append(out, outSize, len, pos[0]);
            Append(out, outSize, len, pos[1]);
            pos += 2;
            continue;
        }
        const bool password = IsSwitch(pos, 'P');
        const bool valueSwitch = password || IsSwitch(pos, 'H') || IsSwitch(pos, 'U');
        if (valueSwitch) {
            Append(out, outSize, len, pos[0]);
            Append(out, outSize, len, pos[1]);
            pos += 2;
        }
        if (password) {
            if (*pos != '\0' && *pos != kBlank)
                for (const char* m = kMask; *m; ++m) Append(out, outSize, len, *m);
            while (*pos != '\0' && *pos != kBlank) ++pos;
        } else {
            while (*pos != '\0' && *pos != kBlank) Append(out, outSize, len, *pos++);
        }
        if (*pos == kBlank) Append(out, outSize, len, *pos++);
    }
}
