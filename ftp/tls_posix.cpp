// The native build has no TLS: its engine runs plain FTP only (the tests of
// FTP over TLS run under Wine, over Schannel).
#include <stdio.h>

#include "tls.h"

// No instance is ever made here: both create functions return NULL, so the other functions leave
// their client and stream arguments unread.
struct TlsClient {
    int unused;
};
struct TlsStream {
    int unused;
};

int TlsAvailable() { return 0; }

TlsClient* TlsClientCreate(const char*, char* error, size_t size)
{
    // A caller that passes no buffer learns of the failure from the NULL alone; a short buffer
    // gets the text cut to size - 1.
    if (error && size) snprintf(error, size, "TLS is not available in this build");
    return NULL;
}

void TlsClientDestroy(TlsClient*) {}
TlsStream* TlsStreamCreate(TlsClient*, NetSocket, int) { return NULL; }
void TlsStreamDestroy(TlsStream*) {}
NetResult TlsHandshake(TlsStream*, int* wait)
{
    *wait = 0;
    return NET_FAILED;
}
NetResult TlsSend(TlsStream*, const void*, size_t, size_t* sent, int*)
{
    *sent = 0;
    return NET_FAILED;
}
// Like TlsSend and TlsRecv, leaves the socket error argument unwritten. The words for the failure
// come from TlsError, which works with a NULL stream.
NetResult TlsFlush(TlsStream*, int*) { return NET_FAILED; }
NetResult TlsRecv(TlsStream*, void*, size_t, size_t* got, int*)
{
    *got = 0;
    return NET_FAILED;
}
int TlsPending(const TlsStream*) { return 0; }
int TlsPeerClosed(const TlsStream*) { return 0; }
int TlsClose(TlsStream*) { return 0; }
const char* TlsError(const TlsStream*) { return "TLS is not available in this build"; }
void TlsDescribe(const TlsStream*, char* out, size_t size)
{
    if (out && size) out[0] = '\0';
}
int TlsCheckPeer(TlsStream*, const char*, TlsPeer*) { return 0; }
int TlsSamePeer(const TlsStream*, const TlsStream*) { return 0; }
