// Fuzz target: the FTP reply reader. The first byte chooses how the input is
// split; the rest is what the server sent. Checks that every split gives the
// same replies, that texts stay within their room and that a reply is taken
// whole or not at all.
#include "ftp/ftp_reply.h"
#include "fuzz_check.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

struct Seen {
    ReplyStatus status;
    int code;
    std::string text;
    size_t end;   // where in the input the reply ended
};

void CheckReply(const FtpReply& r, ReplyStatus s)
{
    FUZZ_CHECK(r.length < sizeof r.text);
    FUZZ_CHECK(strlen(r.text) == r.length);
    FUZZ_CHECK(r.lastLine <= r.length);
    if (s == REPLY_COMPLETE) {
        FUZZ_CHECK(r.code >= 100 && r.code <= 599);
        FUZZ_CHECK(r.lines >= 1 && r.lines <= FTP_REPLY_MAX_LINES);
        FUZZ_CHECK(strchr(r.text, '\n') == NULL || r.lines > 1);
    }
}

std::vector<Seen> ReadAll(const uint8_t* data, size_t size, size_t piece)
{
    std::vector<Seen> out;
    ReplyReader reader;
    size_t pos = 0, start = 0;
    while (pos < size) {
        size_t n = piece < size - pos ? piece : size - pos;
        // An exact-size copy: a read past the piece is caught.
        std::vector<char> chunk(data + pos, data + pos + n);
        size_t used = 0;
        ReplyStatus s = reader.Feed(&chunk[0], n, &used);
        FUZZ_CHECK(used <= n);
        FUZZ_CHECK(s != REPLY_INCOMPLETE || used == n);
        pos += used;
        CheckReply(reader.Reply(), s);
        if (s != REPLY_INCOMPLETE) {
            FUZZ_CHECK(pos - start <= (size_t)FTP_REPLY_MAX_BYTES);
            Seen seen = {s, reader.Reply().code, reader.Reply().text, pos};
            out.push_back(seen);
            start = pos;
            if (s == REPLY_BAD) break;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 17;
    ++data;
    --size;
    const std::vector<Seen> whole = ReadAll(data, size, size ? size : 1);
    const std::vector<Seen> split = ReadAll(data, size, piece);
    FUZZ_CHECK(whole.size() == split.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(whole[i].status == split[i].status);
        FUZZ_CHECK(whole[i].code == split[i].code);
        FUZZ_CHECK(whole[i].text == split[i].text);
        FUZZ_CHECK(whole[i].end == split[i].end);
    }
    return 0;
}
