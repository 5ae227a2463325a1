// TLS over one of the socket layer's connections, for the FTP engine. One
// implementation per platform: tls_win.cpp over Schannel; tls_posix.cpp,
// for the native build, has none (TlsAvailable is 0 and every stream fails).
//
// A TlsClient is a session's: one credential handle and one target name for
// the control connection and all of its data connections, so that a data
// connection may resume the control connection's TLS session. A TlsStream is
// one connection's; it reads and writes as the socket layer does (net.h:
// DONE, WOULD_BLOCK, CLOSED, FAILED), over a non-blocking socket it does not
// own.
#ifndef VARNEL_FTP_TLS_H
#define VARNEL_FTP_TLS_H

#include <stddef.h>

#include "net.h"
#include "tls_rules.h"

struct TlsClient;
struct TlsStream;

enum { TLS_TEXT = 512, TLS_NAME_TEXT = 256 };

int TlsAvailable();

// NULL with `error` set (the step and the system's code) when no
// credentials could be had.
TlsClient* TlsClientCreate(const char* host, char* error, size_t size);
void TlsClientDestroy(TlsClient* client);

// bulk: a data connection's, whose calls carry many records each.
TlsStream* TlsStreamCreate(TlsClient* client, NetSocket s, int bulk);
void TlsStreamDestroy(TlsStream* stream);

// One step of the handshake: DONE when it is over, WOULD_BLOCK with
// *wait the NET_WAIT_* events to wait for, FAILED (TlsError says why).
NetResult TlsHandshake(TlsStream* stream, int* wait);

// As NetSend: *sent is what was taken. Encrypted bytes the socket did not
// take yet are kept; TlsFlush sends them.
NetResult TlsSend(TlsStream* stream, const void* data, size_t size, size_t* sent, int* error);
// DONE when nothing is left to send, WOULD_BLOCK (wait to write), FAILED.
NetResult TlsFlush(TlsStream* stream, int* error);
// As NetRecv. CLOSED when the peer's close_notify came, and also when the
// connection ended without it: TlsPeerClosed tells them apart.
NetResult TlsRecv(TlsStream* stream, void* data, size_t size, size_t* got, int* error);
// Whether decrypted or undecrypted bytes are held, so that a wait on the
// socket is not needed before the next TlsRecv.
int TlsPending(const TlsStream* stream);
int TlsPeerClosed(const TlsStream* stream);
// Queues close_notify (once); TlsFlush sends it.
int TlsClose(TlsStream* stream);

// Why the last call failed, in words with the step and the system's code.
const char* TlsError(const TlsStream* stream);
// "TLS 1.2, ECDHE-RSA... " for the Debug log.
void TlsDescribe(const TlsStream* stream, char* out, size_t size);

// The server's certificate as the program's own check sees it.
struct TlsPeer {
    char subject[TLS_NAME_TEXT];
    char issuer[TLS_NAME_TEXT];
    char validFrom[32];    // "2027-01-04 10:00 UTC"
    char validTo[32];
    char fingerprint[FTP_FINGERPRINT_TEXT];
    // "" when the system's store and policy vouch for it for this host,
    // else why not.
    char reason[TLS_NAME_TEXT];
};
// After the handshake: 0 when there is no certificate to check.
int TlsCheckPeer(TlsStream* stream, const char* host, TlsPeer* peer);
// The same certificate on both (a data connection's against the control's).
int TlsSamePeer(const TlsStream* a, const TlsStream* b);

#endif
