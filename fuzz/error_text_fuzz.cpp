// Fuzz target: the description of a failed FTP call. Input: the error code,
// a buffer size and a catalogue choice, then the server's last reply (up to
// 1200 bytes, not necessarily terminated inside the buffer).
#include "ftp/inet_text.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

std::string g_catalogue;   // what the fake catalogue returns
int g_loads;
unsigned g_lastId;

int LoadText(unsigned id, char* buf, int size)
{
    ++g_loads;
    g_lastId = id;
    FUZZ_CHECK(size > 0);
    int n = (int)g_catalogue.size();
    if (n > size - 1) n = size - 1;
    memcpy(buf, g_catalogue.data(), (size_t)n);
    buf[n] = '\0';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    const uint8_t pick = in.Byte();
    unsigned long code;
    switch (pick & 3) {
    case 0: code = 12000 + in.Byte() % 40; break;        // near the table
    case 1: code = (pick & 4) ? 12007 : 12029; break;    // no reply belongs
    default: code = in.U32(); break;
    }
    static const size_t kSizes[] = {1, 2, 3, 80, 256, 1000, 1024, 1201};
    const size_t bufSize = kSizes[(pick >> 3) % 8];
    const uint8_t catalogue = in.Byte();
    g_catalogue.clear();
    if (catalogue & 1) {
        for (int i = 0; i < catalogue % 40; ++i) g_catalogue += (char)('a' + i % 26);
    }
    std::string reply(reinterpret_cast<const char*>(in.Rest()), in.Left() < 1200 ? in.Left() : 1200);

    // TrimTrailingControl on the terminated reply.
    {
        std::string r = reply.c_str();
        std::vector<char> t(r.begin(), r.end());
        t.push_back('\0');
        size_t n = TrimTrailingControl(&t[0]);
        FUZZ_CHECK(n == strlen(&t[0]) && n <= r.size());
        FUZZ_CHECK(r.compare(0, n, &t[0]) == 0);
        FUZZ_CHECK(n == 0 || (unsigned char)t[n - 1] > 31);
        for (size_t i = n; i < r.size(); ++i)
            FUZZ_CHECK((unsigned char)r[i] >= 1 && (unsigned char)r[i] <= 31);
    }
    FUZZ_CHECK(TrimTrailingControl(NULL) == 0);

    // ChooseErrorText on an exact-size buffer filled with the raw reply.
    std::vector<char> text(bufSize, 'R');
    memcpy(&text[0], reply.data(), reply.size() < bufSize ? reply.size() : bufSize);
    const std::string before(&text[0], BoundedLength(&text[0], bufSize - 1));
    g_loads = 0;
    g_lastId = 0;
    const int described = ChooseErrorText(&text[0], bufSize, code, LoadText);
    const size_t n = BoundedLength(&text[0], bufSize);
    FUZZ_CHECK(n < bufSize);
    FUZZ_CHECK(g_loads <= 1);

    std::string trimmed = before;
    while (!trimmed.empty() && (unsigned char)trimmed.back() >= 1 && (unsigned char)trimmed.back() <= 31)
        trimmed.pop_back();
    const bool replyUsable = ReplyCanDescribe(code) && !trimmed.empty();
    const unsigned inetId = InternetErrorTextId(code);
    if (code >= 12001 && code <= 12034) FUZZ_CHECK(inetId == 10144 + (code - 12000));
    else FUZZ_CHECK(inetId == 0);
    const unsigned id = ErrorTextId(code);
    FUZZ_CHECK(inetId == 0 || id == inetId);
    if (code == 12007 || code == 12029 || code == 12002) FUZZ_CHECK(!ReplyCanDescribe(code));

    if (replyUsable) {
        FUZZ_CHECK(described == ERROR_TEXT_REPLY && g_loads == 0);
        FUZZ_CHECK(std::string(&text[0], n) == trimmed);
        FUZZ_CHECK((unsigned char)text[n - 1] > 31);   // no control character at the end
    } else if (id && !g_catalogue.empty()) {
        // A room of one byte holds none of the words, but they were chosen.
        FUZZ_CHECK(described == ERROR_TEXT_CATALOGUE && g_loads == 1 && g_lastId == id);
        // The catalogue text (as a 1000-byte buffer keeps it) and the number.
        const std::string worded = g_catalogue.substr(0, 999) + " (" + std::to_string(code) + ")";
        FUZZ_CHECK(std::string(&text[0], n) == worded.substr(0, bufSize - 1));
    } else {
        FUZZ_CHECK(described == ERROR_TEXT_NONE && n == 0);
    }
    FUZZ_CHECK(ChooseErrorText(NULL, 10, code, LoadText) == 0);

    StatusTextRule rule = StatusTextFor(code);
    FUZZ_CHECK(rule.kind >= STATUS_TEXT_SILENT && rule.kind <= STATUS_TEXT_UNKNOWN);
    if (rule.kind == STATUS_TEXT_SILENT || rule.kind == STATUS_TEXT_UNKNOWN) FUZZ_CHECK(rule.id == 0);
    else FUZZ_CHECK(rule.id != 0);
    return 0;
}
