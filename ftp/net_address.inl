// The parts of the socket layer that are the same over Winsock and POSIX
// sockets: addresses as sockaddr structures and getaddrinfo. Included by
// net_win.cpp and net_posix.cpp after their own socket headers; they define
// Handle, LastError, NetSockLen and kNoAddress (the error of a name with no
// usable address).

namespace {

const sockaddr* Sa(const NetAddress& a) { return reinterpret_cast<const sockaddr*>(a.storage.bytes); }
sockaddr* Sa(NetAddress* a) { return reinterpret_cast<sockaddr*>(a->storage.bytes); }

// getaddrinfo's IPv4 and IPv6 answers into the list, in its order.
void TakeAddresses(const addrinfo* found, NetAddressList* list)
{
    list->count = 0;
    for (const addrinfo* p = found; p && list->count < NET_MAX_ADDRESSES; p = p->ai_next) {
        if ((p->ai_family != AF_INET && p->ai_family != AF_INET6) ||
            p->ai_addrlen > sizeof list->address[0].storage.bytes) {
            continue;
        }
        NetAddress& a = list->address[list->count++];
        memset(&a, 0, sizeof a);
        memcpy(a.storage.bytes, p->ai_addr, p->ai_addrlen);
        a.length = (int)p->ai_addrlen;
    }
}

} // namespace

NetFamily NetAddressFamily(const NetAddress& a)
{
    if (a.length <= 0) return NET_FAMILY_NONE;
    switch (Sa(a)->sa_family) {
    case AF_INET: return NET_FAMILY_IPV4;
    case AF_INET6: return NET_FAMILY_IPV6;
    default: return NET_FAMILY_NONE;
    }
}

unsigned NetAddressPort(const NetAddress& a)
{
    switch (NetAddressFamily(a)) {
    case NET_FAMILY_IPV4: return ntohs(reinterpret_cast<const sockaddr_in*>(Sa(a))->sin_port);
    case NET_FAMILY_IPV6: return ntohs(reinterpret_cast<const sockaddr_in6*>(Sa(a))->sin6_port);
    default: return 0;
    }
}

void NetSetAddressPort(NetAddress* a, unsigned port)
{
    switch (NetAddressFamily(*a)) {
    case NET_FAMILY_IPV4: reinterpret_cast<sockaddr_in*>(Sa(a))->sin_port = htons((unsigned short)port); break;
    case NET_FAMILY_IPV6: reinterpret_cast<sockaddr_in6*>(Sa(a))->sin6_port = htons((unsigned short)port); break;
    default: break;
    }
}

int NetAddressText(const NetAddress& a, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    char host[NI_MAXHOST];
    if (NetAddressFamily(a) == NET_FAMILY_NONE ||
        getnameinfo(Sa(a), (NetSockLen)a.length, host, sizeof host, NULL, 0, NI_NUMERICHOST) != 0) {
        return 0;
    }
    snprintf(out, size, "%s", host);
    return 1;
}

int NetAddressIpv4(const NetAddress& a, unsigned char out[4])
{
    if (NetAddressFamily(a) != NET_FAMILY_IPV4) return 0;
    memcpy(out, &reinterpret_cast<const sockaddr_in*>(Sa(a))->sin_addr, 4);
    return 1;
}

int NetMakeIpv4(const unsigned char bytes[4], unsigned port, NetAddress* out)
{
    memset(out, 0, sizeof *out);
    sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(Sa(out));
    sin->sin_family = AF_INET;
    sin->sin_port = htons((unsigned short)port);
    memcpy(&sin->sin_addr, bytes, 4);
    out->length = (int)sizeof *sin;
    return 1;
}

int NetSameHost(const NetAddress& a, const NetAddress& b)
{
    const NetFamily f = NetAddressFamily(a);
    if (f != NetAddressFamily(b)) return 0;
    if (f == NET_FAMILY_IPV4) {
        return memcmp(&reinterpret_cast<const sockaddr_in*>(Sa(a))->sin_addr,
                      &reinterpret_cast<const sockaddr_in*>(Sa(b))->sin_addr, 4) == 0;
    }
    if (f == NET_FAMILY_IPV6) {
        return memcmp(&reinterpret_cast<const sockaddr_in6*>(Sa(a))->sin6_addr,
                      &reinterpret_cast<const sockaddr_in6*>(Sa(b))->sin6_addr, 16) == 0;
    }
    return 0;
}

int NetResolve(const char* host, unsigned port, NetAddressList* list, int* error)
{
    list->count = 0;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    char service[8];
    snprintf(service, sizeof service, "%u", port);
    addrinfo* found = NULL;
    const int rc = getaddrinfo(host, service, &hints, &found);
    if (rc != 0) {
        if (error) *error = rc;
        return 0;
    }
    TakeAddresses(found, list);
    freeaddrinfo(found);
    if (list->count == 0) {
        if (error) *error = kNoAddress;
        return 0;
    }
    return 1;
}

int NetLocalAddress(NetSocket s, NetAddress* out)
{
    memset(out, 0, sizeof *out);
    NetSockLen len = (NetSockLen)sizeof out->storage.bytes;
    if (getsockname(Handle(s), Sa(out), &len) != 0) return 0;
    out->length = (int)len;
    return 1;
}

int NetPeerAddress(NetSocket s, NetAddress* out)
{
    memset(out, 0, sizeof *out);
    NetSockLen len = (NetSockLen)sizeof out->storage.bytes;
    if (getpeername(Handle(s), Sa(out), &len) != 0) return 0;
    out->length = (int)len;
    return 1;
}

NetSocket NetListen(const NetAddress& local, int* error)
{
    NetAddress any = local;
    NetSetAddressPort(&any, 0);
    NetSocket s = NetOpen(any, error);
    if (s == NET_NO_SOCKET) return s;
    if (bind(Handle(s), Sa(any), (NetSockLen)any.length) != 0 || listen(Handle(s), 1) != 0) {
        if (error) *error = LastError();
        NetClose(s);
        return NET_NO_SOCKET;
    }
    return s;
}
