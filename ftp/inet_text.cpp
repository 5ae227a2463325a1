#include "inet_text.h"

#include "resources/ids.h"

StatusTextRule StatusTextFor(unsigned long status)
{
    struct Row {
        unsigned long status;
        StatusTextKind kind;
        unsigned id;
    };
    // WinINet's INTERNET_STATUS_* numbers.
    static const Row kRows[] = {
        {10, STATUS_TEXT_FORMATTED, IDS_RESOLVING},
        {11, STATUS_TEXT_FORMATTED, IDS_RESOLVED},
        {20, STATUS_TEXT_FIXED, IDS_INET_CONNECTING},
        {21, STATUS_TEXT_FIXED, IDS_INET_CONNECTED},
        {30, STATUS_TEXT_FIXED, IDS_INET_SENDING},
        {31, STATUS_TEXT_FIXED, IDS_INET_SENT},
        {40, STATUS_TEXT_SILENT, 0},
        {41, STATUS_TEXT_SILENT, 0},
        {50, STATUS_TEXT_FIXED, IDS_INET_CLOSING},
        {51, STATUS_TEXT_FIXED, IDS_INET_CLOSED},
        {60, STATUS_TEXT_SILENT, 0},
        {70, STATUS_TEXT_FIXED, IDS_INET_HANDLE_CLOSING},
        {100, STATUS_TEXT_FIXED, IDS_INET_REQUEST_DONE},
        {110, STATUS_TEXT_FIXED, IDS_INET_REDIRECT},
    };
    for (const Row& r : kRows) {
        if (r.status == status) {
            StatusTextRule rule = {r.kind, r.id};
            return rule;
        }
    }
    StatusTextRule unknown = {STATUS_TEXT_UNKNOWN, 0};
    return unknown;
}

size_t TrimTrailingControl(char* text)
{
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    while (n > 0) {
        unsigned char c = (unsigned char)text[n - 1];
        if (c < 1 || c > 31) break;
        --n;
    }
    text[n] = '\0';
    return n;
}

unsigned InternetErrorTextId(unsigned long code)
{
    if (code < 12001 || code > 12034) return 0;
    return (unsigned)(IDS_INET_ERROR_BASE + (code - 12000));
}

int ReplyCanDescribe(unsigned long code)
{
    const unsigned long kNameNotResolved = 12007, kCannotConnect = 12029;
    return code != kNameNotResolved && code != kCannotConnect;
}

int ChooseErrorText(char* text, size_t size, unsigned long code, CatalogueLoader load)
{
    if (!text || size == 0) return 0;
    text[size - 1] = '\0';
    if (!ReplyCanDescribe(code)) text[0] = '\0';
    if (TrimTrailingControl(text) > 0) return 1;
    unsigned id = InternetErrorTextId(code);
    if (id && load) {
        int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : (int)size;
        if (load(id, text, limit) > 0 && text[0]) return 1;
    }
    text[0] = '\0';
    return 0;
}
