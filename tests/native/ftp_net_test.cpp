// The POSIX socket layer on loopback: the calls the engine relies on.
#include <gtest/gtest.h>

#include <string.h>

#include "ftp/net.h"

namespace {

struct Pair {
    NetSocket listener = NET_NO_SOCKET, client = NET_NO_SOCKET, server = NET_NO_SOCKET;
    ~Pair()
    {
        NetClose(listener);
        NetClose(client);
        NetClose(server);
    }
};

// A connected pair over the listener of `host`.
void Connect(const char* host, Pair* p)
{
    NetAddressList list;
    int error = 0;
    ASSERT_TRUE(NetResolve(host, 1, &list, &error)) << error;
    p->listener = NetListen(list.address[0], &error);
    ASSERT_NE(p->listener, NET_NO_SOCKET) << error;
    NetAddress bound;
    ASSERT_TRUE(NetLocalAddress(p->listener, &bound));
    ASSERT_NE(NetAddressPort(bound), 0u);
    p->client = NetOpen(bound, &error);
    ASSERT_NE(p->client, NET_NO_SOCKET);
    NetResult r = NetConnectStart(p->client, bound, &error);
    ASSERT_NE(r, NET_FAILED) << error;
    while (r == NET_WOULD_BLOCK) {
        ASSERT_EQ(NetWait(p->client, NET_WAIT_WRITE, 5000, &error), NET_WAIT_READY);
        r = NetConnectResult(p->client, &error);
    }
    ASSERT_EQ(r, NET_DONE);
    ASSERT_EQ(NetWait(p->listener, NET_WAIT_READ, 5000, &error), NET_WAIT_READY);
    ASSERT_EQ(NetAccept(p->listener, &p->server, &error), NET_DONE);
    NetAddress peer;
    ASSERT_TRUE(NetPeerAddress(p->server, &peer));
    EXPECT_TRUE(NetSameHost(peer, bound));
}

TEST(FtpNet, SendReceiveWouldBlockAndEndOnIpv4AndIpv6)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        Pair p;
        Connect(host, &p);
        if (HasFatalFailure()) return;
        char buf[16];
        size_t got = 99;
        int error = 0;
        EXPECT_EQ(NetRecv(p.server, buf, sizeof buf, &got, &error), NET_WOULD_BLOCK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(NetWait(p.server, NET_WAIT_READ, 50, &error), NET_WAIT_TIMEOUT);
        size_t sent = 0;
        ASSERT_EQ(NetSend(p.client, "hello", 5, &sent, &error), NET_DONE);
        EXPECT_EQ(sent, 5u);
        ASSERT_EQ(NetWait(p.server, NET_WAIT_READ, 5000, &error), NET_WAIT_READY);
        ASSERT_EQ(NetRecv(p.server, buf, sizeof buf, &got, &error), NET_DONE);
        EXPECT_EQ(std::string(buf, got), "hello");
        ASSERT_TRUE(NetShutdownSend(p.client));
        ASSERT_EQ(NetWait(p.server, NET_WAIT_READ, 5000, &error), NET_WAIT_READY);
        EXPECT_EQ(NetRecv(p.server, buf, sizeof buf, &got, &error), NET_CLOSED);
        char text[64];
        NetAddress local;
        ASSERT_TRUE(NetLocalAddress(p.client, &local));
        ASSERT_TRUE(NetAddressText(local, text, sizeof text));
        EXPECT_STREQ(text, host);
        EXPECT_EQ(NetAddressFamily(local), strchr(host, ':') ? NET_FAMILY_IPV6 : NET_FAMILY_IPV4);
    }
}

TEST(FtpNet, AbortiveCloseResetsThePeerAndRefusalIsClassified)
{
    Pair p;
    Connect("127.0.0.1", &p);
    if (HasFatalFailure()) return;
    NetCloseAbortive(p.client);
    p.client = NET_NO_SOCKET;
    int error = 0;
    ASSERT_EQ(NetWait(p.server, NET_WAIT_READ, 5000, &error), NET_WAIT_READY);
    char buf[4];
    size_t got = 0;
    ASSERT_EQ(NetRecv(p.server, buf, sizeof buf, &got, &error), NET_FAILED);
    EXPECT_EQ(NetClassifyError(error), NET_ERROR_RESET);

    // Nobody listens on the listener's port once it is closed.
    NetAddress bound;
    ASSERT_TRUE(NetLocalAddress(p.listener, &bound));
    NetClose(p.listener);
    p.listener = NET_NO_SOCKET;
    NetSocket s = NetOpen(bound, &error);
    NetResult r = NetConnectStart(s, bound, &error);
    while (r == NET_WOULD_BLOCK) {
        ASSERT_EQ(NetWait(s, NET_WAIT_WRITE, 5000, &error), NET_WAIT_READY);
        r = NetConnectResult(s, &error);
    }
    EXPECT_EQ(r, NET_FAILED);
    EXPECT_EQ(NetClassifyError(error), NET_ERROR_REFUSED);
    NetClose(s);
}

TEST(FtpNet, AddressesFromPassiveRepliesAndResolution)
{
    const unsigned char bytes[4] = {127, 1, 2, 3};
    NetAddress a;
    ASSERT_TRUE(NetMakeIpv4(bytes, 4242, &a));
    char text[64];
    ASSERT_TRUE(NetAddressText(a, text, sizeof text));
    EXPECT_STREQ(text, "127.1.2.3");
    EXPECT_EQ(NetAddressPort(a), 4242u);
    unsigned char back[4];
    ASSERT_TRUE(NetAddressIpv4(a, back));
    EXPECT_EQ(memcmp(back, bytes, 4), 0);
    NetAddressList list;
    int error = 0;
    ASSERT_TRUE(NetResolve("127.1.2.3", 21, &list, &error));
    EXPECT_TRUE(NetSameHost(list.address[0], a));
    EXPECT_EQ(NetAddressPort(list.address[0]), 21u);
    ASSERT_TRUE(NetResolve("::1", 21, &list, &error));
    EXPECT_FALSE(NetSameHost(list.address[0], a));
    char small[4];
    EXPECT_TRUE(NetAddressText(a, small, sizeof small));
    EXPECT_STREQ(small, "127");
}

} // namespace
