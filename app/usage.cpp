#include "usage.h"

namespace {

const int kGap = 2;

// Length of the first column of a row, or -1 for a line that is no row.
int FirstColumn(const char* line)
{
    for (int i = 0; line[i]; ++i)
        if (line[i] == '\t') return i;
    return -1;
}

struct Text {
    char* out;
    int size;
    int need;
    void Put(char c)
    {
        if (out && need < size - 1) out[need] = c;
        ++need;
    }
};

} // namespace

int FormatUsageTable(const char* const* lines, int count, char* out, int outSize)
{
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        int n = FirstColumn(lines[i]);
        if (n > widest) widest = n;
    }
    Text text = {out, outSize, 0};
    for (int i = 0; i < count; ++i) {
        if (i > 0) { text.Put('\r'); text.Put('\n'); }
        const char* line = lines[i];
        int first = FirstColumn(line);
        if (first < 0) {
            for (const char* c = line; *c; ++c) text.Put(*c);
            continue;
        }
        for (int k = 0; k < first; ++k) text.Put(line[k]);
        for (int k = first; k < widest + kGap; ++k) text.Put(' ');
        // Any further tab is taken as a blank: a table has two columns.
        for (const char* c = line + first + 1; *c; ++c) text.Put(*c == '\t' ? ' ' : *c);
    }
    if (out && outSize > 0) out[text.need < outSize - 1 ? text.need : outSize - 1] = '\0';
    return text.need;
}
