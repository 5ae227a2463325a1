// The platform's own ceiling for FTP over TLS here: a bare Winsock +
// Schannel loop with blocking sockets, no engine, no file. It logs in over
// TLS, then sends or receives one file on a data connection in TLS, with
// records filled to the maximum and many records per socket call; the
// received data is decrypted in place and dropped.
//
//   tls_loop.exe HOST USER PASSWORD send|receive NAME MIB [CALL_KIB]
//
// Prints "seconds S" (handshake of the data connection done to the last
// byte), "mbps R", the socket and Schannel call counts, the seconds spent
// inside EncryptMessage or DecryptMessage, and the data connection's
// handshake in seconds.
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_clock.h"

namespace {

const DWORD kFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                     ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

CredHandle g_cred;
char g_host[256];
long g_sends, g_recvs, g_encrypts, g_decrypts;
double g_schannel;  // seconds inside EncryptMessage and DecryptMessage

void Die(const char* what, long code)
{
    fprintf(stderr, "tls_loop: %s (0x%08lX)\n", what, (unsigned long)code);
    exit(1);
}

struct Conn {
    SOCKET s;
    CtxtHandle ctx;
    SecPkgContext_StreamSizes sizes;
    char* in;          // received, not yet decrypted: in[inStart, inEnd)
    size_t inRoom, inStart, inEnd;
    char text[8192];   // decrypted control text
    size_t textLength;
};

void SendAll(SOCKET s, const char* p, size_t n)
{
    while (n) {
        const int k = send(s, p, n > 0x40000000 ? 0x40000000 : (int)n, 0);
        ++g_sends;
        if (k <= 0) Die("send", WSAGetLastError());
        p += k;
        n -= (size_t)k;
    }
}

// More bytes at in[inEnd]; the undecrypted rest moves to the front first
// when the room is short. 0 at the connection's end.
int Fill(Conn* c)
{
    if (c->inStart > 0 && c->inRoom - c->inEnd < 32 * 1024) {
        memmove(c->in, c->in + c->inStart, c->inEnd - c->inStart);
        c->inEnd -= c->inStart;
        c->inStart = 0;
    }
    const int k = recv(c->s, c->in + c->inEnd, (int)(c->inRoom - c->inEnd), 0);
    ++g_recvs;
    if (k < 0) Die("recv", WSAGetLastError());
    c->inEnd += (size_t)k;
    return k > 0;
}

SOCKET Connect(unsigned long address, unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    if (connect(s, (sockaddr*)&sa, sizeof sa) != 0) Die("connect", WSAGetLastError());
    return s;
}

void Handshake(Conn* c)
{
    SecBuffer out = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &out};
    DWORD attr = 0;
    SECURITY_STATUS st = InitializeSecurityContextA(&g_cred, NULL, g_host, kFlags, 0, 0, NULL, 0, &c->ctx,
                                                    &outDesc, &attr, NULL);
    if (st != SEC_I_CONTINUE_NEEDED) Die("InitializeSecurityContext", st);
    SendAll(c->s, (char*)out.pvBuffer, out.cbBuffer);
    FreeContextBuffer(out.pvBuffer);
    c->inStart = c->inEnd = 0;
    for (;;) {
        if (c->inEnd == 0 || st == SEC_E_INCOMPLETE_MESSAGE) {
            if (!Fill(c)) Die("handshake: closed", 0);
        }
        SecBuffer in[2] = {{(unsigned long)c->inEnd, SECBUFFER_TOKEN, c->in}, {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        out.pvBuffer = NULL;
        out.cbBuffer = 0;
        out.BufferType = SECBUFFER_TOKEN;
        st = InitializeSecurityContextA(&g_cred, &c->ctx, g_host, kFlags, 0, 0, &inDesc, 0, NULL, &outDesc,
                                        &attr, NULL);
        if (st == SEC_E_INCOMPLETE_MESSAGE) continue;
        if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED) Die("handshake", st);
        if (out.pvBuffer && out.cbBuffer) SendAll(c->s, (char*)out.pvBuffer, out.cbBuffer);
        if (out.pvBuffer) FreeContextBuffer(out.pvBuffer);
        size_t extra = 0;
        if (in[1].BufferType == SECBUFFER_EXTRA) extra = in[1].cbBuffer;
        memmove(c->in, c->in + c->inEnd - extra, extra);
        c->inEnd = extra;
        if (st == SEC_E_OK) break;
    }
    QueryContextAttributesA(&c->ctx, SECPKG_ATTR_STREAM_SIZES, &c->sizes);
}

// Decrypts the next whole record in place: its data in *data, *size; 0
// when a whole record is not here yet.
int DecryptOne(Conn* c, char** data, size_t* size, int* closed)
{
    *closed = 0;
    if (c->inEnd == c->inStart) return 0;
    SecBuffer b[4] = {{(unsigned long)(c->inEnd - c->inStart), SECBUFFER_DATA, c->in + c->inStart},
                      {0, SECBUFFER_EMPTY, NULL}, {0, SECBUFFER_EMPTY, NULL}, {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
    const unsigned char type = (unsigned char)c->in[c->inStart];
    const double begin = BenchNow();
    const SECURITY_STATUS st = DecryptMessage(&c->ctx, &desc, 0, NULL);
    g_schannel += BenchNow() - begin;
    ++g_decrypts;
    if (st == SEC_E_INCOMPLETE_MESSAGE) return 0;
    if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED) Die("DecryptMessage", st);
    *data = NULL;
    *size = 0;
    size_t extra = 0;
    for (int i = 0; i < 4; ++i) {
        if (b[i].BufferType == SECBUFFER_DATA) {
            *data = (char*)b[i].pvBuffer;
            *size = b[i].cbBuffer;
        }
        if (b[i].BufferType == SECBUFFER_EXTRA) extra = b[i].cbBuffer;
    }
    c->inStart = c->inEnd - extra;
    if (st == SEC_I_CONTEXT_EXPIRED || (*size == 0 && type == 0x15)) *closed = 1;
    return 1;
}

void SendText(Conn* c, const char* line)
{
    char record[1024];
    const size_t n = strlen(line);
    memcpy(record + c->sizes.cbHeader, line, n);
    SecBuffer b[4] = {{c->sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                      {(unsigned long)n, SECBUFFER_DATA, record + c->sizes.cbHeader},
                      {c->sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + c->sizes.cbHeader + n},
                      {0, SECBUFFER_EMPTY, NULL}};
    SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
    const SECURITY_STATUS st = EncryptMessage(&c->ctx, 0, &desc, 0);
    if (st != SEC_E_OK) Die("EncryptMessage", st);
    SendAll(c->s, record, b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
}

// The next reply's last line into `line` (plain when tls is 0).
int Reply(Conn* c, int tls, char* line, size_t size)
{
    for (;;) {
        // A last line: "ddd " at a line's start, ended by a line feed.
        size_t begin = 0;
        for (size_t i = 0; i < c->textLength; ++i) {
            if (c->text[i] != '\n') continue;
            const char* l = c->text + begin;
            if (i - begin >= 4 && l[3] == ' ') {
                const size_t n = i - begin < size - 1 ? i - begin : size - 1;
                memcpy(line, l, n);
                line[n] = 0;
                memmove(c->text, c->text + i + 1, c->textLength - i - 1);
                c->textLength -= i + 1;
                return atoi(line);
            }
            begin = i + 1;
        }
        if (!tls) {
            const int k = recv(c->s, c->text + c->textLength, (int)(sizeof c->text - c->textLength), 0);
            if (k <= 0) Die("reply: closed", WSAGetLastError());
            c->textLength += (size_t)k;
            continue;
        }
        char* data;
        size_t n;
        int closed;
        while (!DecryptOne(c, &data, &n, &closed)) {
            if (!Fill(c)) Die("reply: closed", 0);
        }
        if (n > sizeof c->text - c->textLength) Die("reply: too long", 0);
        memcpy(c->text + c->textLength, data, n);
        c->textLength += n;
    }
}

int Command(Conn* c, const char* verb, const char* arg, char* line, size_t size)
{
    char text[600];
    snprintf(text, sizeof text, arg ? "%s %s\r\n" : "%s\r\n", verb, arg);
    SendText(c, text);
    return Reply(c, 1, line, size);
}

void Shutdown(Conn* c)
{
    DWORD kind = SCHANNEL_SHUTDOWN;
    SecBuffer control = {sizeof kind, SECBUFFER_TOKEN, &kind};
    SecBufferDesc controlDesc = {SECBUFFER_VERSION, 1, &control};
    ApplyControlToken(&c->ctx, &controlDesc);
    SecBuffer token = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc tokenDesc = {SECBUFFER_VERSION, 1, &token};
    DWORD attr = 0;
    InitializeSecurityContextA(&g_cred, &c->ctx, g_host, kFlags, 0, 0, NULL, 0, NULL, &tokenDesc, &attr, NULL);
    if (token.pvBuffer && token.cbBuffer) SendAll(c->s, (char*)token.pvBuffer, token.cbBuffer);
    if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: tls_loop HOST USER PASSWORD send|receive NAME MIB [CALL_KIB]\n");
        return 2;
    }
    snprintf(g_host, sizeof g_host, "%s", argv[1]);
    const int sending = strcmp(argv[4], "send") == 0;
    const size_t total = (size_t)atoi(argv[6]) << 20;
    const size_t call = (size_t)(argc > 7 ? atoi(argv[7]) : 1024) << 10;

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SCHANNEL_CRED cred;
    memset(&cred, 0, sizeof cred);
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    SECURITY_STATUS st = AcquireCredentialsHandleA(NULL, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                                   NULL, &cred, NULL, NULL, &g_cred, NULL);
    if (st != SEC_E_OK) Die("AcquireCredentialsHandle", st);

    const unsigned long address = inet_addr(argv[1]);
    static Conn control;
    control.inRoom = 64 * 1024;
    control.in = (char*)malloc(control.inRoom);
    control.s = Connect(address, 21);
    char line[600];
    if (Reply(&control, 0, line, sizeof line) != 220) Die(line, 0);
    send(control.s, "AUTH TLS\r\n", 10, 0);
    if (Reply(&control, 0, line, sizeof line) != 234) Die(line, 0);
    Handshake(&control);
    Command(&control, "USER", argv[2], line, sizeof line);
    if (Command(&control, "PASS", argv[3], line, sizeof line) != 230) Die(line, 0);
    Command(&control, "PBSZ", "0", line, sizeof line);
    if (Command(&control, "PROT", "P", line, sizeof line) != 200) Die(line, 0);
    Command(&control, "TYPE", "I", line, sizeof line);
    if (Command(&control, "PASV", NULL, line, sizeof line) != 227) Die(line, 0);
    int h[6] = {0};
    const char* open = strchr(line, '(');
    if (!open || sscanf(open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) != 6)
        Die(line, 0);

    static Conn data;
    data.inRoom = call + 64 * 1024;
    data.in = (char*)malloc(data.inRoom);
    data.s = Connect(address, (unsigned short)(h[4] * 256 + h[5]));
    char verbLine[600];
    snprintf(verbLine, sizeof verbLine, "%s %s\r\n", sending ? "STOR" : "RETR", argv[5]);
    SendText(&control, verbLine);
    const int preliminary = Reply(&control, 1, line, sizeof line);
    if (preliminary != 150 && preliminary != 125) Die(line, 0);
    const double shaking = BenchNow();
    Handshake(&data);
    const double handshake = BenchNow() - shaking;
    SecPkgContext_ConnectionInfo info;
    memset(&info, 0, sizeof info);
    QueryContextAttributesA(&data.ctx, SECPKG_ATTR_CONNECTION_INFO, &info);
    printf("cipher 0x%04X/%lu\n", (unsigned)info.aiCipher, (unsigned long)info.dwCipherStrength);
    g_sends = g_recvs = g_encrypts = g_decrypts = 0;
    g_schannel = 0;

    const double start = BenchNow();
    size_t moved = 0;
    if (sending) {
        const size_t record = data.sizes.cbMaximumMessage;
        const size_t step = data.sizes.cbHeader + record + data.sizes.cbTrailer;
        const size_t records = call / record ? call / record : 1;
        char* out = (char*)malloc(records * step);
        memset(out, 'x', records * step);
        while (moved < total) {
            size_t used = 0;
            for (size_t r = 0; r < records && moved < total; ++r) {
                const size_t n = total - moved < record ? total - moved : record;
                char* p = out + used;
                SecBuffer b[4] = {{data.sizes.cbHeader, SECBUFFER_STREAM_HEADER, p},
                                  {(unsigned long)n, SECBUFFER_DATA, p + data.sizes.cbHeader},
                                  {data.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, p + data.sizes.cbHeader + n},
                                  {0, SECBUFFER_EMPTY, NULL}};
                SecBufferDesc desc = {SECBUFFER_VERSION, 4, b};
                const double begin = BenchNow();
                st = EncryptMessage(&data.ctx, 0, &desc, 0);
                g_schannel += BenchNow() - begin;
                ++g_encrypts;
                if (st != SEC_E_OK) Die("EncryptMessage", st);
                used += b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer;
                moved += n;
            }
            SendAll(data.s, out, used);
        }
        Shutdown(&data);
        shutdown(data.s, SD_SEND);
    } else {
        int closed = 0;
        while (!closed) {
            char* plain;
            size_t n;
            if (!DecryptOne(&data, &plain, &n, &closed)) {
                if (!Fill(&data)) break;
                continue;
            }
            moved += n;
        }
        Shutdown(&data);
    }
    const double seconds = BenchNow() - start;
    closesocket(data.s);
    const int final = Reply(&control, 1, line, sizeof line);
    if (final != 226) Die(line, 0);
    Shutdown(&control);
    closesocket(control.s);
    if (moved != total) Die("short transfer", (long)moved);
    printf("seconds %.4f\nmbps %.1f\nsocket_calls %ld\nschannel_calls %ld\nschannel_seconds %.4f\nhandshake_seconds %.4f\n",
           seconds, total / 1e6 / seconds, sending ? g_sends : g_recvs, sending ? g_encrypts : g_decrypts,
           g_schannel, handshake);
    return 0;
}
