// Fuzz target: the parsers of replies that open data connections or describe
// a file (EPSV, PASV, SIZE, the 150's count) and of FEAT. Input: a reply's
// bytes. Checks that what they accept is in range and is what the text says.
#include "ftp/ftp_proto.h"
#include "fuzz_check.h"

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parsers take one line: a NUL-terminated copy of exactly the input.
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    const char* text = &line[0];

    unsigned port = 0;
    if (ParseEpsvReply(text, &port)) {
        FUZZ_CHECK(port >= 1 && port <= 65535);
        char digits[16];
        snprintf(digits, sizeof digits, "%u", port);
        FUZZ_CHECK(strstr(text, digits) != NULL);
    }
    unsigned char host[4];
    port = 0;
    if (ParsePasvReply(text, host, &port)) {
        FUZZ_CHECK(port >= 1 && port <= 65535);
        char quad[32];
        snprintf(quad, sizeof quad, "%u", host[0]);
        FUZZ_CHECK(strstr(text, quad) != NULL);
        // What is accepted can be sent back as a PORT command and read again.
        char cmd[64];
        FUZZ_CHECK(FormatPort(cmd, sizeof cmd, host, port) > 0);
        unsigned char again[4];
        unsigned againPort = 0;
        FUZZ_CHECK(ParsePasvReply(cmd + 4, again, &againPort));
        FUZZ_CHECK(memcmp(again, host, 4) == 0 && againPort == port);
    }
    uint64_t n = 0;
    if (ParseSizeReply(text, &n)) {
        char digits[32];
        snprintf(digits, sizeof digits, "%llu", (unsigned long long)n);
        FUZZ_CHECK(strstr(text, digits) != NULL);
    }
    if (ParseAnnouncedSize(text, &n)) {
        char digits[40];
        snprintf(digits, sizeof digits, "%llu ", (unsigned long long)n);
        FUZZ_CHECK(strstr(text, digits) != NULL);
    }

    // FEAT: the input as a whole reply; features only from a 211 of three
    // lines or more.
    ReplyReader reader;
    size_t used = 0;
    if (reader.Feed(reinterpret_cast<const char*>(data), size, &used) == REPLY_COMPLETE) {
        const FtpReply& r = reader.Reply();
        const unsigned f = ParseFeatures(r);
        FUZZ_CHECK((f & ~63u) == 0);
        if (r.code != 211 || r.lines < 3) FUZZ_CHECK(f == 0);
    }

    // Commands never carry a line end taken from a name.
    char cmd[FTP_COMMAND_ROOM];
    const size_t len = FormatCommand(cmd, sizeof cmd, "STOR", text);
    if (len) {
        FUZZ_CHECK(len == strlen(cmd) && len >= 7);
        FUZZ_CHECK(strchr(cmd, '\r') == cmd + len - 2 && strchr(cmd, '\n') == cmd + len - 1);
    } else {
        FUZZ_CHECK(cmd[0] == '\0');
    }
    char request[512];
    if (FormatConnectRequest(request, sizeof request, text, 21)) {
        FUZZ_CHECK(strstr(request, "\r\n\r\n") == request + strlen(request) - 4);
    }
    return 0;
}
