/*
 * Checks how a proxy host and port are joined into a fixed-size buffer, including missing parts
 * and truncation.
 */
#include <gtest/gtest.h>
#include <string>

#include "ftp/proxy.h"

namespace {

TEST(FtpProxy, HostAndPortJoinedOnlyWhenBothGiven)
{
    struct Case {
        const char* host;
        const char* port;
        const char* proxy;
    } cases[] = {
        {"proxy.example", "8080", "proxy.example:8080"},
        {"proxy.example", "", "proxy.example"},
        {"", "8080", ""},
        {"", "", ""},
        {"10.0.0.1", "3128", "10.0.0.1:3128"},
    };
    for (const Case& c : cases) {
        // The old text makes the empty-host rows fail unless the call really writes an empty
        // string.
        char out[162] = "stale";
        BuildProxyString(out, sizeof out, c.host, c.port);
        EXPECT_STREQ(out, c.proxy) << c.host << " / " << c.port;
    }
    // The longest host and port still fit the 162-byte buffer whole.
    std::string host(79, 'h'), port(79, 'p');
    // 79 + 1 + 79 characters and the terminator take 160 bytes.
    char out[162];
    BuildProxyString(out, sizeof out, host.c_str(), port.c_str());
    EXPECT_EQ(std::string(out), host + ":" + port);
    // Eight bytes hold seven characters and the terminator, so "abcd:8080" loses its last two
    // digits.
    char small[8];
    BuildProxyString(small, sizeof small, "abcd", "8080");
    EXPECT_STREQ(small, "abcd:80");
}

} // namespace
