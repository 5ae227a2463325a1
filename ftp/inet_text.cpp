#include "inet_text.h"

#include <stdio.h>
#include <string.h>

#include "resources/ids.h"

namespace {

// WinINet's error numbers: 12000 plus a small number, the first 34 of them
// with a text of their own in the catalogue.
const unsigned long kInternetErrorBase = 12000, kInternetErrorLast = 12999;
const unsigned long kCataloguedFirst = 12001, kCataloguedLast = 12034;

// The verb of the last command sent (see NoteCommandSent).
char s_lastVerb[8];

int SameWord(const char* a, const char* b)
{
    return a && strcmp(a, b) == 0;
}

int AnyWord(const char* verb, const char* const* words, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (SameWord(verb, words[i])) return 1;
    return 0;
}

} // namespace

// Scans the table for an exact match. SILENT and UNKNOWN both carry identifier 0, so a caller has
// to decide by kind: 40 gives SILENT, 42 gives UNKNOWN.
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
    // Works back from the end, so control characters inside the text stay: "226 Done\r\n" goes
    // from 10 characters to 8.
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
    if (code < kCataloguedFirst || code > kCataloguedLast) return 0;
    return (unsigned)(IDS_INET_ERROR_BASE + (code - kInternetErrorBase));
}

ErrorKind ClassifyError(unsigned long code)
{
    switch (code) {
    case 12002:   // ERROR_INTERNET_TIMEOUT
    case 10060:   // WSAETIMEDOUT
        return ERROR_KIND_TIMEOUT;
    case 12030:   // ERROR_INTERNET_CONNECTION_ABORTED
    case 12031:   // ERROR_INTERNET_CONNECTION_RESET
    case 12110:   // ERROR_FTP_TRANSFER_IN_PROGRESS: Wine's word for a control connection gone
    case 12111:   // ERROR_FTP_DROPPED
    case 10050:   // WSAENETDOWN
    case 10052:   // WSAENETRESET
    case 10053:   // WSAECONNABORTED
    case 10054:   // WSAECONNRESET
    case 10057:   // WSAENOTCONN
    case 10058:   // WSAESHUTDOWN
        return ERROR_KIND_LOST;
    case 12007:   // ERROR_INTERNET_NAME_NOT_RESOLVED
    case 12029:   // ERROR_INTERNET_CANNOT_CONNECT
        return ERROR_KIND_NO_REPLY;
    default:
        break;
    }
    // WinINet codes with a kind of their own lie in this range too, so the switch has to come
    // first. 12003 ends here as REPLY, 10061 below as SYSTEM.
    if (code >= kInternetErrorBase && code <= kInternetErrorLast) return ERROR_KIND_REPLY;
    return ERROR_KIND_SYSTEM;
}

int ReplyCanDescribe(unsigned long code)
{
    return ClassifyError(code) == ERROR_KIND_REPLY;
}

unsigned ErrorTextId(unsigned long code)
{
    // The code's own text wins: 12031 is a lost connection but catalogued, while 10054 and 12110
    // fall through to the lost-connection text.
    unsigned id = InternetErrorTextId(code);
    if (id) return id;
    return ClassifyError(code) == ERROR_KIND_LOST ? (unsigned)IDS_CONNECTION_LOST : 0u;
}

void ComposeErrorText(char* out, size_t size, const char* subject, const char* text,
                      unsigned long code, int withCode)
{
    if (!out || size == 0) return;
    char number[16] = "";
    if (withCode) snprintf(number, sizeof number, " (%lu)", code);
    size_t n = 0;
    if (subject && subject[0]) {
        // A name can hold anything: control characters (C0 and C1) would
        // break the line in the transcript and the log, so they show as '?'.
        for (const char* p = subject; *p && n + 1 < size; ++p) {
            unsigned char c = (unsigned char)*p;
            out[n++] = (c < 32 || (c >= 127 && c < 160)) ? '?' : (char)c;
        }
        out[n] = '\0';
        if (n + 1 < size) snprintf(out + n, size - n, ": ");
        // snprintf returns the length it wanted, not what fitted, so the length is measured again.
        // With size 8, "a.txt" and its colon and space fill 7, leaving no room for text.
        n = strlen(out);
    }
    if (n + 1 < size) snprintf(out + n, size - n, "%s%s", text ? text : "", number);
    else out[size - 1] = '\0';
}

ErrorTextSource ChooseErrorText(char* text, size_t size, unsigned long code, CatalogueLoader load)
{
    if (!text || size == 0) return ERROR_TEXT_NONE;
    // Trimming searches for the NUL, so one is forced in case the reply filled the buffer.
    text[size - 1] = '\0';
    if (!ReplyCanDescribe(code)) text[0] = '\0';
    if (TrimTrailingControl(text) > 0) return ERROR_TEXT_REPLY;
    unsigned id = ErrorTextId(code);
    if (id && load) {
        char words[1000];
        if (load(id, words, (int)sizeof words) > 0 && words[0]) {
            ComposeErrorText(text, size, "", words, code, 1);
            return ERROR_TEXT_CATALOGUE;
        }
    }
    text[0] = '\0';
    return ERROR_TEXT_NONE;
}

void DescribeUnreadable(char* out, size_t size, const char* sentence, const char* raw, size_t shown)
{
    if (!out || size == 0) return;
    char quoted[256];
    if (shown > sizeof quoted - 4) shown = sizeof quoted - 4;
    size_t n = 0, end = raw ? strlen(raw) : 0;
    // Line ends and other control characters at the end say nothing.
    while (end > 0 && (unsigned char)raw[end - 1] < 32) --end;
    for (size_t i = 0; i < end && n < shown; ++i) {
        unsigned char c = (unsigned char)raw[i];
        quoted[n++] = (c < 32 || c == 127) ? '?' : (char)c;
    }
    if (n < end) {
        // Cut: the reader sees that more came.
        quoted[n++] = '.';
        quoted[n++] = '.';
        quoted[n++] = '.';
    }
    quoted[n] = '\0';
    if (n == 0) snprintf(out, size, "%s", sentence ? sentence : "");
    else snprintf(out, size, "%s \"%s\"", sentence ? sentence : "", quoted);
}

unsigned ConnectAdviceTextId(const AdviceFacts& f)
{
    switch (f.code) {
    case 12007:   // the name did not resolve: the proxy's, when one is used
        return f.viaProxy ? IDS_ADVICE_PROXY : IDS_ADVICE_SERVER_NAME;
    case 12013:   // the user name or the password refused
    case 12014:
        return IDS_ADVICE_LOGIN;
    case 12029:   // nothing answered on the control port
        return f.viaProxy ? IDS_ADVICE_PROXY : IDS_ADVICE_SERVER_DOWN;
    case 12002:   // no answer in time: as often a firewall as a server down
        return f.passive ? IDS_ADVICE_SERVER_DOWN : IDS_ADVICE_TRY_PASSIVE;
    default:
        break;
    }
    if (ClassifyError(f.code) == ERROR_KIND_REPLY && f.replyCode == 530) return IDS_ADVICE_LOGIN;
    return 0;
}

unsigned RefusalAdviceTextId(const AdviceFacts& f)
{
    if (ClassifyError(f.code) != ERROR_KIND_REPLY) return 0;
    // Refused for want of rights: 550 and 553 as the servers use them, 532
    // an account needed for storing.
    if (f.replyCode != 550 && f.replyCode != 553 && f.replyCode != 532) return 0;
    static const char* const kFolderVerbs[] = {"MKD", "XMKD"};
    static const char* const kFileVerbs[] = {"STOR", "APPE", "STOU", "RNFR", "RNTO"};
    if (AnyWord(f.verb, kFolderVerbs, sizeof kFolderVerbs / sizeof kFolderVerbs[0]))
        return IDS_ADVICE_FOLDER_RIGHTS;
    if (AnyWord(f.verb, kFileVerbs, sizeof kFileVerbs / sizeof kFileVerbs[0]))
        return IDS_ADVICE_FILE_RIGHTS;
    return 0;
}

void AppendAdvice(char* text, size_t size, unsigned id, const char* host, CatalogueLoader load)
{
    if (!text || size == 0 || !load || id == 0) return;
    char format[256];
    if (load(id, format, (int)sizeof format) <= 0 || !format[0]) return;
    // The one argument is a text: the catalogue's formats take it as %s.
    char advice[512];
    snprintf(advice, sizeof advice, format, host ? host : "");
    size_t n = strlen(text);
    if (n == 0 || n + 1 + strlen(advice) + 1 > size) return;
    snprintf(text + n, size - n, " %s", advice);
}

void NoteCommandSent(const char* line)
{
    size_t n = 0;
    if (line)
        while (n + 1 < sizeof s_lastVerb && line[n] && line[n] != ' ') {
            char c = line[n];
            s_lastVerb[n++] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
        }
    s_lastVerb[n] = '\0';
}

const char* LastCommandVerb()
{
    return s_lastVerb;
}
