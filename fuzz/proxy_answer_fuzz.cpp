// Fuzz target: a proxy's answer to CONNECT. The first byte chooses the split;
// the rest is what the proxy sent. Checks that every split ends at the same
// byte with the same status, and that nothing past the blank line is taken.
#include "ftp/ftp_proto.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

struct Seen {
    ReplyStatus status;
    int code;
    std::string text;
    size_t used;
};

Seen ReadAnswer(const uint8_t* data, size_t size, size_t piece)
{
    ProxyAnswerReader r;
    size_t pos = 0;
    ReplyStatus s = REPLY_INCOMPLETE;
    while (pos < size && s == REPLY_INCOMPLETE) {
        size_t n = piece < size - pos ? piece : size - pos;
        std::vector<char> chunk(data + pos, data + pos + n);
        size_t used = 0;
        s = r.Feed(&chunk[0], n, &used);
        FUZZ_CHECK(used <= n);
        FUZZ_CHECK(s != REPLY_INCOMPLETE || used == n);
        pos += used;
    }
    FUZZ_CHECK(strlen(r.StatusText()) < PROXY_STATUS_ROOM);
    FUZZ_CHECK(pos <= (size_t)PROXY_ANSWER_MAX_BYTES);
    if (s == REPLY_COMPLETE) {
        FUZZ_CHECK(r.Code() >= 100 && r.Code() <= 999);
        // It ended on a blank line.
        FUZZ_CHECK(pos >= 2 && data[pos - 1] == '\n');
        FUZZ_CHECK(data[pos - 2] == '\n' || (pos >= 3 && data[pos - 2] == '\r' && data[pos - 3] == '\n'));
    }
    Seen seen = {s, r.Code(), r.StatusText(), pos};
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 13;
    ++data;
    --size;
    const Seen whole = ReadAnswer(data, size, size ? size : 1);
    const Seen split = ReadAnswer(data, size, piece);
    FUZZ_CHECK(whole.status == split.status && whole.code == split.code);
    FUZZ_CHECK(whole.text == split.text && whole.used == split.used);
    return 0;
}
