// Rules of FTP over TLS that need no socket: the commands that turn TLS on
// and what their replies mean, the SHA-256 fingerprint's text, an IP host
// against a certificate's IP names, and the words of TLS failures.
// Portable: no platform headers.
#ifndef VARNEL_FTP_TLS_RULES_H
#define VARNEL_FTP_TLS_RULES_H

#include <stddef.h>

// The Security setting: how the control and data connections are protected.
enum FtpTlsMode {
    FTP_TLS_NONE = 0,       // plain FTP
    FTP_TLS_EXPLICIT = 1,   // AUTH TLS on the usual port; refused means no login
    FTP_TLS_IMPLICIT = 2    // TLS from the first byte, port 990 by default
};

enum { FTP_PORT_PLAIN = 21, FTP_PORT_IMPLICIT = 990 };

// The port to connect to: the one given (1..65535), else the mode's own.
unsigned FtpTlsPort(int mode, unsigned given);

// The commands around the TLS handshake, in their order: AUTH TLS before
// it (explicit mode), PBSZ 0 and PROT P after it, all before USER.
enum FtpTlsStep { FTP_TLS_STEP_AUTH, FTP_TLS_STEP_PBSZ, FTP_TLS_STEP_PROT };
// The verb and argument of a step.
const char* FtpTlsStepVerb(FtpTlsStep step);
const char* FtpTlsStepArgument(FtpTlsStep step);
// Whether the reply lets the session go on: 234 for AUTH (334 is the old
// AUTH SSL answer, which asks for another handshake and is refused), any
// 2xx for PBSZ and PROT.
int FtpTlsStepAccepted(FtpTlsStep step, int code);

// SHA-256 fingerprints: 32 bytes, shown as 64 upper-case hex digits in
// pairs joined by colons. Text the user typed may use either case, colons,
// spaces or none.
enum { FTP_FINGERPRINT_BYTES = 32, FTP_FINGERPRINT_TEXT = 3 * FTP_FINGERPRINT_BYTES };
void FormatFingerprint(const unsigned char* digest, size_t length, char* out, size_t size);
// The 64 hex digits of `text` in upper case, separators dropped; 0 when it
// is not a whole SHA-256 fingerprint.
int NormalizeFingerprint(const char* text, char* out, size_t size);
// 1 when both are the same whole fingerprint, in whatever form.
int SameFingerprint(const char* a, const char* b);

// A numeric IPv4 or IPv6 host ("192.0.2.1", "::1", "[::1]") as the 4 or 16
// bytes a certificate's IP name holds; 0 when `host` is a name.
int ParseIpHost(const char* host, unsigned char out[16], size_t* length);
// 1 when one of the certificate's IP names is the host's address.
struct FtpIpName {
    const unsigned char* bytes;
    size_t length;
};
int IpHostMatches(const char* host, const FtpIpName* names, size_t count);

// Bits of a certificate chain's trust status (CERT_TRUST_* of the platform)
// and the words for the first that is set; "" for 0.
enum {
    FTP_CHAIN_NOT_TIME_VALID = 0x00000001,
    FTP_CHAIN_REVOKED = 0x00000004,
    FTP_CHAIN_NOT_SIGNATURE_VALID = 0x00000008,
    FTP_CHAIN_NOT_VALID_FOR_USAGE = 0x00000010,
    FTP_CHAIN_UNTRUSTED_ROOT = 0x00000020,
    FTP_CHAIN_REVOCATION_UNKNOWN = 0x00000040,
    FTP_CHAIN_PARTIAL = 0x00010000
};
const char* ChainStatusReason(unsigned long status);
// Words for the SSL policy's answer (CERT_E_* codes); "" for 0.
const char* PolicyStatusReason(unsigned long status);
#define FTP_TLS_REASON_NAME "it is made out for another host"

// "The server's certificate is not trusted: <reason>", with the
// fingerprint and the setting that would trust it. Cut to size - 1.
#define FTP_TLS_UNTRUSTED_FORMAT \
    "The server's certificate is not trusted: %s. Its SHA-256 fingerprint is %s; " \
    "to trust it, set FtpCertificate to it."
#define FTP_TLS_CHANGED_FORMAT \
    "The server's certificate is not the trusted one: %s. Its SHA-256 fingerprint is %s, " \
    "FtpCertificate trusts %s."
void FormatUntrusted(char* out, size_t size, const char* reason, const char* fingerprint);
void FormatChanged(char* out, size_t size, const char* reason, const char* fingerprint, const char* trusted);

// AUTH TLS refused: the setting's value and the server's reply.
#define FTP_TLS_REFUSED_FORMAT \
    "The server refused TLS, which FtpTls=%d asks for; nothing else was sent. It answered: %s"
#define FTP_TLS_DATA_PEER_TEXT \
    "The data connection's certificate is not the control connection's: the transfer was stopped."

#define FTP_TLS_UNCLOSED_TEXT \
    "The data connection ended without TLS close_notify, and not every announced byte had come: " \
    "the data may have been cut short on the way."

// A failed handshake step: "TLS <step> failed: <code in hex> <system text>".
void FormatTlsFailure(char* out, size_t size, const char* step, unsigned long code, const char* systemText);

// Words for the security package's status codes the handshake meets, for
// systems that have no text of their own for them; "" for other codes.
const char* TlsStatusWords(unsigned long code);

// The server's bytes where a TLS record should begin (`in`, `length` of
// them) when they cannot be TLS, as a plain FTP server's greeting: 1, and
// words for the failure in `out`, cut to size - 1.
int NotTlsAnswer(const unsigned char* in, size_t length, char* out, size_t size);
#define FTP_TLS_NOT_TLS_TEXT \
    "TLS handshake failed: the server did not answer in TLS, it sent"
// What a failed handshake's last input from the server says of the failure:
// a whole alert record ("the server ... alert <name> (<n>)"), or a
// ServerHello that chose an older protocol than TLS 1.2. 1 with words in
// `out`, cut to size - 1; else 0.
int ServerAnswerWords(const unsigned char* in, size_t length, char* out, size_t size);
#define FTP_TLS_ALERT_TEXT "the server ended the handshake with the TLS alert"
#define FTP_TLS_OLD_VERSION_FORMAT "the server chose %s, and this program speaks TLS 1.2 or later only"

// The server refused a data connection that did not resume the control
// connection's TLS session ("522 SSL connection failed: session reuse
// required" from vsftpd).
int RepliesSessionReuseRequired(int code, const char* text);

// A data connection that ended without close_notify: complete only with
// every announced byte and a positive final reply.
int UnclosedDataComplete(int hasAnnounced, unsigned long long announced, unsigned long long moved,
                         int finalPositive);

#endif
