// TLS through Schannel (secur32) and the program's own certificate check
// (crypt32). Schannel is told not to check the server's certificate itself:
// the program checks it after the handshake (chain, SSL policy, IP names)
// so that it can say why it refused, and so that a certificate the user
// chose to trust by its fingerprint can pass.
//
// Where Wine's Schannel differs from Windows, the code stays right for both:
// - it ends a connection's TLS with SEC_E_OK and no data instead of
//   SEC_I_CONTEXT_EXPIRED (see PeerCloseNotify);
// - its SSL policy matches no IP address names: the program compares them;
// - it has no CERT_SHA256_HASH_PROP_ID: the fingerprint is hashed here.
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

#include "tls.h"
#include "../core/system_text.h"

namespace {

// Rooms for records (16 KiB of data each, with a header and a trailer).
// Under Wine every socket call is dear, so a data connection's calls carry
// about 1 MiB of records each way (measured: 256 KiB a call loses a tenth
// against 1 MiB); the control connection's hold a handshake's messages
// with a certificate chain and a few records.
const size_t kRecordRoom = 16 * 1024 + 512;
const size_t kBulkInRoom = 64 * kRecordRoom;
const size_t kBulkOutRoom = 64 * kRecordRoom;
const size_t kInRoom = 256 * 1024;
const size_t kOutRoom = 4 * kRecordRoom;

const DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

const unsigned char kAlertRecord = 0x15;
// Named in the headers only for later Windows versions than the one built for.
const ALG_ID kSha256 = 0x800c;                  // CALG_SHA_256
const DWORD kIgnoreCertName = 0x00001000;       // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

void Describe(char* out, size_t size, const char* step, SECURITY_STATUS code)
{
    char text[300];
    SystemErrorText((DWORD)code, text, sizeof text);
    FormatTlsFailure(out, size, step, (unsigned long)code, text[0] ? text : TlsStatusWords((unsigned long)code));
}

void Wide(const char* text, WCHAR* out, int count)
{
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out, count) <= 0) out[0] = 0;
}

} // namespace

struct TlsClient {
    CredHandle credentials;
    char target[256];
    // A data connection's rooms, kept for the next one: one data connection
    // at a time, and a list of small files opens hundreds.
    unsigned char* spareIn;
    unsigned char* spareOut;
};

struct TlsStream {
    TlsClient* client;
    NetSocket socket;
    CtxtHandle context;
    int haveContext;
    int established;
    int needInput;       // the handshake waits for the server
    int closeQueued;
    int peerClosed;
    int ended;           // the connection ended, close_notify or not
    int bulk;
    SecPkgContext_StreamSizes sizes;
    PCCERT_CONTEXT peer;
    // The server's bytes not decrypted yet are in[inStart, inLength); the
    // handshake keeps inStart at 0.
    unsigned char* in;
    size_t inRoom, inStart, inLength;
    int inIncomplete;
    unsigned char* out;
    size_t outRoom, outStart, outEnd;
    // Decrypted data not given yet: in place, inside `in` before inStart.
    const unsigned char* plain;
    size_t plainLength;
    // A failure that came after some data was given, said next call: the
    // socket's error code, or -1 for TLS's own (its words in `error`).
    int heldError;
    char error[TLS_TEXT];
};

int TlsAvailable() { return 1; }

TlsClient* TlsClientCreate(const char* host, char* error, size_t size)
{
    TlsClient* client = new TlsClient;
    memset(client, 0, sizeof *client);
    snprintf(client->target, sizeof client->target, "%s", host ? host : "");
    // TLS 1.2 only: never SSL 3 or TLS 1.0/1.1. TLS 1.3 would need the
    // newer credential structure (SCH_CREDENTIALS) and its messages after
    // the handshake answered, which Schannel reports as SEC_I_RENEGOTIATE;
    // here that status is always a renegotiation, and refused.
    SCHANNEL_CRED cred;
    memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry;
    const SECURITY_STATUS st = AcquireCredentialsHandleA(NULL, const_cast<char*>(UNISP_NAME_A),
                                                         SECPKG_CRED_OUTBOUND, NULL, &cred, NULL, NULL,
                                                         &client->credentials, &expiry);
    if (st == SEC_E_OK) return client;
    Describe(error, size, "credentials (AcquireCredentialsHandle)", st);
    delete client;
    return NULL;
}

void TlsClientDestroy(TlsClient* client)
{
    if (!client) return;
    FreeCredentialsHandle(&client->credentials);
    delete[] client->spareIn;
    delete[] client->spareOut;
    delete client;
}

TlsStream* TlsStreamCreate(TlsClient* client, NetSocket s, int bulk)
{
    TlsStream* t = new TlsStream;
    memset(t, 0, sizeof *t);
    t->client = client;
    t->socket = s;
    t->bulk = bulk;
    t->inRoom = bulk ? kBulkInRoom : kInRoom;
    t->outRoom = bulk ? kBulkOutRoom : kOutRoom;
    if (bulk && client->spareIn) {
        t->in = client->spareIn;
        t->out = client->spareOut;
        client->spareIn = client->spareOut = NULL;
    } else {
        t->in = new unsigned char[t->inRoom];
        t->out = new unsigned char[t->outRoom];
    }
    return t;
}

void TlsStreamDestroy(TlsStream* t)
{
    if (!t) return;
    if (t->peer) CertFreeCertificateContext(t->peer);
    if (t->haveContext) DeleteSecurityContext(&t->context);
    TlsClient* client = t->client;
    if (t->bulk && !client->spareIn) {
        client->spareIn = t->in;
        client->spareOut = t->out;
    } else {
        delete[] t->in;
        delete[] t->out;
    }
    delete t;
}

namespace {

NetResult Fail(TlsStream* t, const char* step, SECURITY_STATUS code)
{
    Describe(t->error, sizeof t->error, step, code);
    return NET_FAILED;
}

NetResult FailWords(TlsStream* t, const char* words)
{
    snprintf(t->error, sizeof t->error, "%s", words);
    return NET_FAILED;
}

// Takes a token Schannel made (and frees it) into what is to be sent.
int Queue(TlsStream* t, SecBuffer& token)
{
    int ok = 1;
    if (token.pvBuffer && token.cbBuffer) {
        if (t->outStart == t->outEnd) t->outStart = t->outEnd = 0;
        if (token.cbBuffer > t->outRoom - t->outEnd) {
            ok = 0;
        } else {
            memcpy(t->out + t->outEnd, token.pvBuffer, token.cbBuffer);
            t->outEnd += token.cbBuffer;
        }
    }
    if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = NULL;
    return ok;
}

// How many of the input's bytes Schannel did not use (the next record's
// start, at the input's end).
size_t ExtraBytes(const TlsStream* t, const SecBuffer* buffers, int count)
{
    for (int i = 0; i < count; ++i) {
        if (buffers[i].BufferType == SECBUFFER_EXTRA && buffers[i].cbBuffer > 0 &&
            buffers[i].cbBuffer <= t->inLength - t->inStart)
            return buffers[i].cbBuffer;
    }
    return 0;
}

// The handshake's input starts at the room's start: what Schannel did not
// use goes there.
void KeepExtra(TlsStream* t, const SecBuffer* buffers, int count)
{
    const size_t extra = ExtraBytes(t, buffers, count);
    memmove(t->in, t->in + (t->inLength - extra), extra);
    t->inLength = extra;
}

// Reads more of the server's bytes: DONE with some, WOULD_BLOCK, CLOSED
// (the connection ended), FAILED. Only an unfinished record is left when
// this is called: it moves to the room's start when the room runs short.
NetResult Fill(TlsStream* t, int* error)
{
    if (t->inStart == t->inLength) {
        t->inStart = t->inLength = 0;
    } else if (t->inStart > 0 && t->inRoom - t->inLength < kRecordRoom) {
        memmove(t->in, t->in + t->inStart, t->inLength - t->inStart);
        t->inLength -= t->inStart;
        t->inStart = 0;
    }
    if (t->inLength >= t->inRoom) return FailWords(t, "TLS: a record from the server is larger than TLS allows");
    size_t got = 0;
    const NetResult r = NetRecv(t->socket, t->in + t->inLength, t->inRoom - t->inLength, &got, error);
    if (r == NET_DONE) {
        t->inLength += got;
        t->inIncomplete = 0;
    }
    if (r == NET_CLOSED) t->ended = 1;
    return r;
}

NetResult Established(TlsStream* t)
{
    SECURITY_STATUS st = QueryContextAttributesA(&t->context, SECPKG_ATTR_STREAM_SIZES, &t->sizes);
    if (st != SEC_E_OK) return Fail(t, "handshake (stream sizes)", st);
    SecPkgContext_ConnectionInfo info;
    memset(&info, 0, sizeof info);
    st = QueryContextAttributesA(&t->context, SECPKG_ATTR_CONNECTION_INFO, &info);
    if (st != SEC_E_OK) return Fail(t, "handshake (connection info)", st);
    if (!(info.dwProtocol & SP_PROT_TLS1_2_CLIENT))
        return FailWords(t, "TLS handshake: the server offers no TLS 1.2");
    st = QueryContextAttributesA(&t->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &t->peer);
    if (st != SEC_E_OK) t->peer = NULL;
    t->established = 1;
    return NET_DONE;
}

// Wine's Schannel reports the server's close_notify as SEC_E_OK with an
// empty data buffer, where Windows answers SEC_I_CONTEXT_EXPIRED; an empty
// record of any other type is no end. Both forms end here.
int PeerCloseNotify(SECURITY_STATUS st, unsigned char recordType, size_t dataBytes)
{
    if (st == SEC_I_CONTEXT_EXPIRED) return 1;
    return st == SEC_E_OK && dataBytes == 0 && recordType == kAlertRecord;
}

} // namespace

NetResult TlsFlush(TlsStream* t, int* error)
{
    while (t->outStart < t->outEnd) {
        size_t sent = 0;
        const NetResult r = NetSend(t->socket, t->out + t->outStart, t->outEnd - t->outStart, &sent, error);
        if (r != NET_DONE) return r;
        t->outStart += sent;
    }
    t->outStart = t->outEnd = 0;
    return NET_DONE;
}

NetResult TlsHandshake(TlsStream* t, int* wait)
{
    *wait = 0;
    int error = 0;
    for (;;) {
        if (t->outStart < t->outEnd) {
            const NetResult r = TlsFlush(t, &error);
            if (r == NET_WOULD_BLOCK) {
                *wait = NET_WAIT_WRITE;
                return r;
            }
            if (r != NET_DONE) return Fail(t, "handshake (sending)", error);
        }
        if (t->established) return NET_DONE;
        if (t->haveContext && (t->needInput || t->inIncomplete || t->inLength == 0)) {
            const NetResult r = Fill(t, &error);
            if (r == NET_WOULD_BLOCK) {
                *wait = NET_WAIT_READ;
                return r;
            }
            if (r == NET_CLOSED) return FailWords(t, "TLS handshake: the server closed the connection");
            if (r != NET_DONE) return Fail(t, "handshake (receiving)", error);
        }
        // Someone not speaking TLS (a plain server's greeting) would leave
        // Schannel waiting for a record that never ends.
        if (t->haveContext && NotTlsAnswer(t->in, t->inLength, t->error, sizeof t->error)) return NET_FAILED;
        SecBuffer inBuffers[2];
        inBuffers[0].BufferType = SECBUFFER_TOKEN;
        inBuffers[0].pvBuffer = t->in;
        inBuffers[0].cbBuffer = (unsigned long)t->inLength;
        inBuffers[1].BufferType = SECBUFFER_EMPTY;
        inBuffers[1].pvBuffer = NULL;
        inBuffers[1].cbBuffer = 0;
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, inBuffers};
        SecBuffer outBuffers[1];
        outBuffers[0].BufferType = SECBUFFER_TOKEN;
        outBuffers[0].pvBuffer = NULL;
        outBuffers[0].cbBuffer = 0;
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, outBuffers};
        // One target name for every connection of the session: Schannel
        // resumes a session only for the same name and credentials.
        DWORD attributes = 0;
        TimeStamp expiry;
        const SECURITY_STATUS st = InitializeSecurityContextA(
            &t->client->credentials, t->haveContext ? &t->context : NULL, t->client->target, kContextFlags, 0, 0,
            t->haveContext ? &inDesc : NULL, 0, t->haveContext ? NULL : &t->context, &outDesc, &attributes,
            &expiry);
        if (st == SEC_E_INCOMPLETE_MESSAGE) {
            t->inIncomplete = 1;
            if (outBuffers[0].pvBuffer) FreeContextBuffer(outBuffers[0].pvBuffer);
            continue;
        }
        const int first = !t->haveContext;
        if (first && (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED)) t->haveContext = 1;
        if (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED) {
            if (!Queue(t, outBuffers[0])) return FailWords(t, "TLS handshake: a handshake message is too large");
            if (first) {
                t->needInput = 1;
                continue;
            }
            KeepExtra(t, inBuffers, 2);
            t->needInput = st == SEC_I_CONTINUE_NEEDED && t->inLength == 0;
            if (st == SEC_E_OK) {
                const NetResult r = Established(t);
                if (r != NET_DONE) return r;
            }
            continue;
        }
        if (outBuffers[0].pvBuffer) FreeContextBuffer(outBuffers[0].pvBuffer);
        if (st == SEC_I_INCOMPLETE_CREDENTIALS)
            return FailWords(t, "TLS handshake: the server asks for a client certificate, which this program has not");
        Fail(t, "handshake (InitializeSecurityContext)", st);
        char alert[160];
        if (ServerAnswerWords(t->in, t->inLength, alert, sizeof alert)) {
            const size_t used = strlen(t->error);
            snprintf(t->error + used, sizeof t->error - used, "; %s", alert);
        }
        return NET_FAILED;
    }
}

NetResult TlsSend(TlsStream* t, const void* data, size_t size, size_t* sent, int* error)
{
    *sent = 0;
    if (!t->established || t->closeQueued) return FailWords(t, "TLS: the connection is not open for sending");
    NetResult r = TlsFlush(t, error);
    if (r != NET_DONE) return r;
    if (size == 0) return NET_DONE;
    const unsigned char* from = static_cast<const unsigned char*>(data);
    const size_t overhead = t->sizes.cbHeader + t->sizes.cbTrailer;
    t->outStart = t->outEnd = 0;
    size_t taken = 0;
    while (taken < size && t->outEnd + overhead < t->outRoom) {
        size_t n = size - taken < t->sizes.cbMaximumMessage ? size - taken : t->sizes.cbMaximumMessage;
        if (t->outEnd + overhead + n > t->outRoom) n = t->outRoom - t->outEnd - overhead;
        unsigned char* p = t->out + t->outEnd;
        memcpy(p + t->sizes.cbHeader, from + taken, n);
        SecBuffer buffers[4];
        buffers[0].BufferType = SECBUFFER_STREAM_HEADER;
        buffers[0].pvBuffer = p;
        buffers[0].cbBuffer = t->sizes.cbHeader;
        buffers[1].BufferType = SECBUFFER_DATA;
        buffers[1].pvBuffer = p + t->sizes.cbHeader;
        buffers[1].cbBuffer = (unsigned long)n;
        buffers[2].BufferType = SECBUFFER_STREAM_TRAILER;
        buffers[2].pvBuffer = p + t->sizes.cbHeader + n;
        buffers[2].cbBuffer = t->sizes.cbTrailer;
        buffers[3].BufferType = SECBUFFER_EMPTY;
        buffers[3].pvBuffer = NULL;
        buffers[3].cbBuffer = 0;
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS st = EncryptMessage(&t->context, 0, &desc, 0);
        if (st != SEC_E_OK) return Fail(t, "encryption (EncryptMessage)", st);
        // The trailer may come out shorter than its room: records follow
        // one another without a gap.
        t->outEnd += buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        taken += n;
    }
    *sent = taken;
    // What the socket does not take now goes with the next call or TlsFlush.
    r = TlsFlush(t, error);
    return r == NET_WOULD_BLOCK ? NET_DONE : r;
}

NetResult TlsRecv(TlsStream* t, void* data, size_t size, size_t* got, int* error)
{
    *got = 0;
    unsigned char* into = static_cast<unsigned char*>(data);
    if (t->heldError) {
        *error = t->heldError > 0 ? t->heldError : 0;
        t->heldError = 0;
        return NET_FAILED;
    }
    for (;;) {
        if (t->plainLength) {
            const size_t room = size - *got;
            const size_t n = room < t->plainLength ? room : t->plainLength;
            memcpy(into + *got, t->plain, n);
            t->plain += n;
            t->plainLength -= n;
            *got += n;
            if (*got == size) return NET_DONE;
            continue;
        }
        const int whole = t->inLength > t->inStart && !t->inIncomplete;
        if (t->peerClosed || (t->ended && !whole)) return *got ? NET_DONE : NET_CLOSED;
        if (!whole) {
            // With some data given, more is read only while it does not
            // wait, and while a whole record more would fit.
            if (*got > 0 && size - *got < t->sizes.cbMaximumMessage) return NET_DONE;
            const NetResult r = Fill(t, error);
            if (r != NET_DONE && *got > 0) {
                if (r == NET_FAILED) t->heldError = *error ? *error : -1;
                *error = 0;
                return NET_DONE;
            }
            if (r != NET_DONE) return r;
        }
        unsigned char* record = t->in + t->inStart;
        const unsigned char recordType = record[0];
        SecBuffer buffers[4];
        buffers[0].BufferType = SECBUFFER_DATA;
        buffers[0].pvBuffer = record;
        buffers[0].cbBuffer = (unsigned long)(t->inLength - t->inStart);
        for (int i = 1; i < 4; ++i) {
            buffers[i].BufferType = SECBUFFER_EMPTY;
            buffers[i].pvBuffer = NULL;
            buffers[i].cbBuffer = 0;
        }
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS st = DecryptMessage(&t->context, &desc, 0, NULL);
        if (st == SEC_E_INCOMPLETE_MESSAGE) {
            t->inIncomplete = 1;
            continue;
        }
        if (st == SEC_I_RENEGOTIATE)
            return FailWords(t, "TLS: the server asked to renegotiate the connection, which this program refuses");
        if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED) return Fail(t, "decryption (DecryptMessage)", st);
        const SecBuffer* plain = NULL;
        for (int i = 0; i < 4; ++i)
            if (buffers[i].BufferType == SECBUFFER_DATA) plain = &buffers[i];
        // Decrypted in place: the data stays where its record was until it
        // is given, and the next record follows it.
        t->plain = plain ? static_cast<const unsigned char*>(plain->pvBuffer) : NULL;
        t->plainLength = plain && t->plain ? plain->cbBuffer : 0;
        t->inStart = t->inLength - ExtraBytes(t, buffers, 4);
        if (PeerCloseNotify(st, recordType, t->plainLength)) t->peerClosed = 1;
    }
}

int TlsPending(const TlsStream* t)
{
    return t->plainLength > 0 || (t->inLength > t->inStart && !t->inIncomplete) || t->heldError;
}

int TlsPeerClosed(const TlsStream* t) { return t->peerClosed; }

int TlsClose(TlsStream* t)
{
    if (!t->established || t->closeQueued) return 1;
    t->closeQueued = 1;
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control = {sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, &control};
    SECURITY_STATUS st = ApplyControlToken(&t->context, &controlDesc);
    if (st != SEC_E_OK) {
        Fail(t, "close (ApplyControlToken)", st);
        return 0;
    }
    SecBuffer token = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc tokenDesc = {SECBUFFER_VERSION, 1, &token};
    DWORD attributes = 0;
    TimeStamp expiry;
    st = InitializeSecurityContextA(&t->client->credentials, &t->context, t->client->target, kContextFlags, 0, 0,
                                    NULL, 0, NULL, &tokenDesc, &attributes, &expiry);
    if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED) {
        if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
        Fail(t, "close (InitializeSecurityContext)", st);
        return 0;
    }
    return Queue(t, token);
}

const char* TlsError(const TlsStream* t) { return t ? t->error : ""; }

namespace {

const char* AlgorithmName(ALG_ID id)
{
    switch (id) {
    case 0x660e: return "AES-128";          // CALG_AES_128
    case 0x6610: return "AES-256";          // CALG_AES_256
    case 0x800c: return "SHA-256";          // CALG_SHA_256
    case 0x800d: return "SHA-384";          // CALG_SHA_384
    case 0xaa05: return "ECDH";             // CALG_ECDH
    case 0xae06: return "ECDHE";            // CALG_ECDH_EPHEM
    case 0xaa02: return "DHE";              // CALG_DH_EPHEM
    case 0xa400: return "RSA";              // CALG_RSA_KEYX
    default: return NULL;
    }
}

void AppendAlgorithm(char* out, size_t size, const char* label, ALG_ID id)
{
    const size_t used = strlen(out);
    const char* name = AlgorithmName(id);
    if (name) snprintf(out + used, size - used, ", %s %s", label, name);
    else snprintf(out + used, size - used, ", %s 0x%04X", label, (unsigned)id);
}

} // namespace

void TlsDescribe(const TlsStream* t, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    SecPkgContext_ConnectionInfo info;
    memset(&info, 0, sizeof info);
    if (!t->established ||
        QueryContextAttributesA(const_cast<CtxtHandle*>(&t->context), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        snprintf(out, size, "TLS");
        return;
    }
    const char* version = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) ? "TLS 1.3"
                          : (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) ? "TLS 1.2" : "TLS (older)";
    snprintf(out, size, "%s", version);
    AppendAlgorithm(out, size, "cipher", info.aiCipher);
    const size_t used = strlen(out);
    snprintf(out + used, size - used, " (%lu bits)", (unsigned long)info.dwCipherStrength);
    AppendAlgorithm(out, size, "hash", info.aiHash);
    AppendAlgorithm(out, size, "key exchange", info.aiExch);
}

namespace {

void TimeText(const FILETIME& time, char* out, size_t size)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&time, &st)) {
        snprintf(out, size, "?");
        return;
    }
    snprintf(out, size, "%04u-%02u-%02u %02u:%02u UTC", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

typedef BOOL(WINAPI* HashCertificate2)(LPCWSTR, DWORD, void*, const BYTE*, DWORD, BYTE*, DWORD*);

// SHA-256 of the whole certificate. CryptHashCertificate2 where the system
// has it (Vista on); older ones hash with the provider's SHA-256.
int Fingerprint(PCCERT_CONTEXT cert, char* out, size_t size)
{
    BYTE digest[FTP_FINGERPRINT_BYTES];
    DWORD length = sizeof digest;
    HMODULE crypt = GetModuleHandleA("crypt32.dll");
    HashCertificate2 hash2 =
        crypt ? reinterpret_cast<HashCertificate2>(GetProcAddress(crypt, "CryptHashCertificate2")) : NULL;
    BOOL ok = FALSE;
    if (hash2) ok = hash2(L"SHA256", 0, NULL, cert->pbCertEncoded, cert->cbCertEncoded, digest, &length);
    if (!ok) {
        length = sizeof digest;
        ok = CryptHashCertificate(0, kSha256, 0, cert->pbCertEncoded, cert->cbCertEncoded, digest, &length);
    }
    if (!ok || length != sizeof digest) {
        out[0] = '\0';
        return 0;
    }
    FormatFingerprint(digest, length, out, size);
    return 1;
}

// The certificate's IP address names, compared by the program's own code:
// not every system's SSL policy matches them.
int IpNamesMatch(PCCERT_CONTEXT cert, const char* host)
{
    PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                            cert->pCertInfo->rgExtension);
    if (!ext) return 0;
    CERT_ALT_NAME_INFO* info = NULL;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, NULL, &info, &size)) {
        return 0;
    }
    enum { kMostNames = 64 };
    FtpIpName names[kMostNames];
    size_t count = 0;
    for (DWORD i = 0; i < info->cAltEntry && count < kMostNames; ++i) {
        if (info->rgAltEntry[i].dwAltNameChoice != CERT_ALT_NAME_IP_ADDRESS) continue;
        names[count].bytes = info->rgAltEntry[i].IPAddress.pbData;
        names[count].length = info->rgAltEntry[i].IPAddress.cbData;
        ++count;
    }
    const int match = IpHostMatches(host, names, count);
    LocalFree(info);
    return match;
}

} // namespace

int TlsCheckPeer(TlsStream* t, const char* host, TlsPeer* peer)
{
    memset(peer, 0, sizeof *peer);
    PCCERT_CONTEXT cert = t->peer;
    if (!cert) {
        snprintf(peer->reason, sizeof peer->reason, "the server sent no certificate");
        return 0;
    }
    CertNameToStrA(X509_ASN_ENCODING, &cert->pCertInfo->Subject, CERT_X500_NAME_STR, peer->subject,
                   sizeof peer->subject);
    CertNameToStrA(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, CERT_X500_NAME_STR, peer->issuer,
                   sizeof peer->issuer);
    TimeText(cert->pCertInfo->NotBefore, peer->validFrom, sizeof peer->validFrom);
    TimeText(cert->pCertInfo->NotAfter, peer->validTo, sizeof peer->validTo);
    Fingerprint(cert, peer->fingerprint, sizeof peer->fingerprint);

    unsigned char address[16];
    size_t addressLength = 0;
    const int ipHost = ParseIpHost(host, address, &addressLength);

    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara;
    memset(&chainPara, 0, sizeof chainPara);
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = NULL;
    if (!CertGetCertificateChain(NULL, cert, NULL, cert->hCertStore, &chainPara, 0, NULL, &chain)) {
        snprintf(peer->reason, sizeof peer->reason, "%s", ChainStatusReason(~0UL));
        return 1;
    }
    // Every status bit counts: a policy may pass a chain that does not reach
    // a trusted root (Wine's does).
    const unsigned long status = chain->TrustStatus.dwErrorStatus;
    WCHAR wideHost[256];
    Wide(host, wideHost, 256);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl;
    memset(&ssl, 0, sizeof ssl);
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // An IP address is compared with the IP names below.
    ssl.fdwChecks = ipHost ? kIgnoreCertName : 0;
    ssl.pwszServerName = ipHost ? NULL : wideHost;
    CERT_CHAIN_POLICY_PARA policyPara;
    memset(&policyPara, 0, sizeof policyPara);
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS policy;
    memset(&policy, 0, sizeof policy);
    policy.cbSize = sizeof policy;
    unsigned long policyError = 0;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &policy))
        policyError = (unsigned long)GetLastError();
    else
        policyError = policy.dwError;
    CertFreeCertificateChain(chain);

    const char* reason = "";
    if (status) reason = ChainStatusReason(status);
    else if (policyError) reason = PolicyStatusReason(policyError);
    else if (ipHost && !IpNamesMatch(cert, host)) reason = FTP_TLS_REASON_NAME;
    snprintf(peer->reason, sizeof peer->reason, "%s", reason);
    if (!peer->fingerprint[0] && !reason[0])
        snprintf(peer->reason, sizeof peer->reason, "its fingerprint could not be computed");
    return 1;
}

int TlsSamePeer(const TlsStream* a, const TlsStream* b)
{
    if (!a || !b || !a->peer || !b->peer) return 0;
    return a->peer->cbCertEncoded == b->peer->cbCertEncoded &&
           memcmp(a->peer->pbCertEncoded, b->peer->pbCertEncoded, a->peer->cbCertEncoded) == 0;
}
