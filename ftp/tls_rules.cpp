/*
 * Turns settings, reply codes, addresses, digests and raw server bytes into answers and messages
 * for FTP over TLS, without touching a socket. Text results go into the caller's buffer or come
 * back as constant strings that nobody frees. The functions keep no state between calls, so their
 * order does not matter here. Larger answers are built from smaller ones: a host is parsed to
 * bytes before it is compared with a certificate's IP names, two fingerprints are brought to one
 * form before comparison, and policy codes borrow the words of chain status bits.
 */
#include "tls_rules.h"

#include <stdio.h>
#include <string.h>

namespace {

// The -1 doubles as the end test for ParseIpv6's digit loop and as the bad character test in
// NormalizeFingerprint, so it must stay outside 0..15.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the half-open range up to `end`, not to a NUL, because ParseIpv6 and bracketed hosts pass
// part of a string. Bytes are stored as they are parsed, so `out` may be partly written when this
// returns 0.
int ParseIpv4(const char* p, const char* end, unsigned char out[4])
{
    int parts = 0;
    while (p < end && parts < 4) {
        unsigned v = 0;
        int digits = 0;
        // Stopping at four digits lets the check below see that a part is too long while keeping v
        // at 9999 or less, so it cannot overflow.
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
            v = v * 10 + (unsigned)(*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255) return 0;
        out[parts++] = (unsigned char)v;
        if (p < end) {
            // After the fourth part nothing may follow, so "1.2.3.4.5" fails here; a dot at the
            // very end, as in "1.2.3.", fails just below.
            if (*p != '.' || parts == 4) return 0;
            ++p;
            if (p == end) return 0;
        }
    }
    return parts == 4 && p == end;
}

// RFC 4291 text: groups of up to four hex digits, one "::", an IPv4 tail.
int ParseIpv6(const char* p, const char* end, unsigned char out[16])
{
    // Bytes before the "::" collect in head and those after it in tail, since the size of the gap
    // is known only at the end. For "1::2" head is 00 01 and tail is 00 02.
    unsigned char head[16], tail[16];
    size_t headLen = 0, tailLen = 0;
    int gap = 0;
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        gap = 1;
        p += 2;
    } else if (p < end && *p == ':') {
        // A single leading colon is no address; only the pair is.
        return 0;
    }
    while (p < end) {
        unsigned char* into = gap ? tail : head;
        size_t* len = gap ? &tailLen : &headLen;
        // An IPv4 tail takes the last four bytes.
        const char* q = p;
        while (q < end && *q != ':' && *q != '.') ++q;
        // The scan above stops at the first colon or dot, so a dot here means this piece is dotted
        // decimal. Multiplying by gap adds headLen only when len counts the tail; without a gap
        // len is headLen already.
        if (q < end && *q == '.') {
            if (*len + headLen * gap + 4 > 16) return 0;
            if (!ParseIpv4(p, end, into + *len)) return 0;
            *len += 4;
            p = end;
            break;
        }
        unsigned v = 0;
        int digits = 0;
        // A fifth digit is read only so that the next check can refuse the group.
        while (p < end && HexValue(*p) >= 0 && digits < 5) {
            v = v * 16 + (unsigned)HexValue(*p++);
            ++digits;
        }
        if (digits == 0 || digits > 4 || headLen + tailLen + 2 > 16) return 0;
        // Groups are stored high byte first, the order of the bytes in a certificate's IP name:
        // "2001" becomes 20 01.
        into[(*len)++] = (unsigned char)(v >> 8);
        into[(*len)++] = (unsigned char)v;
        if (p == end) break;
        if (*p != ':') return 0;
        ++p;
        if (p < end && *p == ':') {
            // A second "::" would leave the sizes of both gaps undecided.
            if (gap) return 0;
            gap = 1;
            ++p;
        } else if (p == end) {
            // The address ended in a single colon, as "1:2:" does.
            return 0;
        }
    }
    // Without a gap all 16 bytes must be given. With one, at most 14 may be, so that "::" stands
    // for at least one group of zeros.
    if (headLen + tailLen > 16 || (!gap && headLen + tailLen != 16) || (gap && headLen + tailLen > 14)) return 0;
    memset(out, 0, 16);
    // The tail is set against the end and the zeros between are the gap: "::1" gives fifteen zero
    // bytes and then 01.
    memcpy(out, head, headLen);
    memcpy(out + 16 - tailLen, tail, tailLen);
    return 1;
}

} // namespace

unsigned FtpTlsPort(int mode, unsigned given)
{
    // Zero and numbers above 65535 both count as not given, so 70000 in implicit mode gives 990.
    if (given >= 1 && given <= 65535) return given;
    return mode == FTP_TLS_IMPLICIT ? (unsigned)FTP_PORT_IMPLICIT : (unsigned)FTP_PORT_PLAIN;
}

const char* FtpTlsStepVerb(FtpTlsStep step)
{
    switch (step) {
    case FTP_TLS_STEP_AUTH: return "AUTH";
    case FTP_TLS_STEP_PBSZ: return "PBSZ";
    default: return "PROT";
    }
}

const char* FtpTlsStepArgument(FtpTlsStep step)
{
    switch (step) {
    case FTP_TLS_STEP_AUTH: return "TLS";
    case FTP_TLS_STEP_PBSZ: return "0";
    default: return "P";
    }
}

int FtpTlsStepAccepted(FtpTlsStep step, int code)
{
    if (step == FTP_TLS_STEP_AUTH) return code == 234;
    return code >= 200 && code <= 299;
}

void FormatFingerprint(const unsigned char* digest, size_t length, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char piece[4];
        snprintf(piece, sizeof piece, i + 1 < length ? "%02X:" : "%02X", digest[i]);
        const size_t k = strlen(piece);
        // Only whole pieces are copied, with room kept for the NUL. A full digest needs 32 * 3 =
        // 96 bytes: 95 characters and the NUL, which is FTP_FINGERPRINT_TEXT.
        if (n + k + 1 > size) break;
        memcpy(out + n, piece, k + 1);
        n += k;
    }
}

int NormalizeFingerprint(const char* text, char* out, size_t size)
{
    if (out && size) out[0] = '\0';
    if (!text || !out || size < 2 * FTP_FINGERPRINT_BYTES + 1) return 0;
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ':' || *p == ' ' || *p == '\t') continue;
        const int v = HexValue(*p);
        // The count is tested before the write below, so a 65th digit is refused instead of
        // running past the 65 bytes asked for. The output is emptied on failure so that no partial
        // fingerprint can be used.
        if (v < 0 || n >= 2 * FTP_FINGERPRINT_BYTES) {
            out[0] = '\0';
            return 0;
        }
        out[n++] = "0123456789ABCDEF"[v];
    }
    out[n] = '\0';
    if (n != 2 * FTP_FINGERPRINT_BYTES) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int SameFingerprint(const char* a, const char* b)
{
    char x[2 * FTP_FINGERPRINT_BYTES + 1], y[2 * FTP_FINGERPRINT_BYTES + 1];
    // Two empty or malformed texts are not the same: each must normalize before strcmp is reached.
    return NormalizeFingerprint(a, x, sizeof x) && NormalizeFingerprint(b, y, sizeof y) && strcmp(x, y) == 0;
}

// Rely on `out` and `length` only after a 1: a failed attempt can leave bytes in `out`, and
// `length` is then not set.
int ParseIpHost(const char* host, unsigned char out[16], size_t* length)
{
    if (!host || !host[0]) return 0;
    const char* p = host;
    const char* end = host + strlen(host);
    if (*p == '[') {
        // For a lone "[" the last character is the bracket itself, so it fails here before the
        // range could turn inside out.
        if (end[-1] != ']') return 0;
        ++p;
        --end;
        if (!ParseIpv6(p, end, out)) return 0;
        *length = 16;
        return 1;
    }
    if (ParseIpv4(p, end, out)) {
        *length = 4;
        return 1;
    }
    if (memchr(p, ':', (size_t)(end - p)) && ParseIpv6(p, end, out)) {
        *length = 16;
        return 1;
    }
    return 0;
}

int IpHostMatches(const char* host, const FtpIpName* names, size_t count)
{
    unsigned char want[16];
    size_t length = 0;
    if (!ParseIpHost(host, want, &length)) return 0;
    for (size_t i = 0; i < count; ++i) {
        // The lengths are compared first, so memcmp stays inside both arrays and a 4-byte name
        // does not match a 16-byte address, even an IPv4-mapped one.
        if (names[i].bytes && names[i].length == length && memcmp(names[i].bytes, want, length) == 0) return 1;
    }
    return 0;
}

const char* ChainStatusReason(unsigned long status)
{
    // The most telling first: an expired certificate is usually self-made too.
    static const struct { unsigned long bit; const char* words; } kReasons[] = {
        {FTP_CHAIN_NOT_TIME_VALID, "it has expired or is not valid yet"},
        {FTP_CHAIN_REVOKED, "it has been revoked"},
        {FTP_CHAIN_NOT_SIGNATURE_VALID, "its signature is not valid"},
        {FTP_CHAIN_UNTRUSTED_ROOT, "it is not issued by an authority this computer trusts"},
        {FTP_CHAIN_PARTIAL, "it is not issued by an authority this computer trusts"},
        {FTP_CHAIN_NOT_VALID_FOR_USAGE, "it is not made for servers"},
        {FTP_CHAIN_REVOCATION_UNKNOWN, "whether it was revoked cannot be found out"},
    };
    if (status == 0) return "";
    // The table's order decides, not the bits' values: 0x21 has both the time and the root bit set
    // and gives the expiry words.
    for (size_t i = 0; i < sizeof kReasons / sizeof kReasons[0]; ++i) {
        if (status & kReasons[i].bit) return kReasons[i].words;
    }
    // Bits outside the table still need words, because TlsCheckPeer's reason would otherwise be
    // empty, as it is for an accepted certificate.
    return "the system does not accept its chain";
}

const char* PolicyStatusReason(unsigned long status)
{
    switch (status) {
    case 0: return "";
    case 0x800B0101UL: return ChainStatusReason(FTP_CHAIN_NOT_TIME_VALID);  // CERT_E_EXPIRED
    case 0x800B010FUL: return FTP_TLS_REASON_NAME;                          // CERT_E_CN_NO_MATCH
    case 0x800B0109UL: return ChainStatusReason(FTP_CHAIN_UNTRUSTED_ROOT);  // CERT_E_UNTRUSTEDROOT
    case 0x800B010CUL: return ChainStatusReason(FTP_CHAIN_REVOKED);         // CERT_E_REVOKED
    case 0x800B0110UL: return ChainStatusReason(FTP_CHAIN_NOT_VALID_FOR_USAGE);  // CERT_E_WRONG_USAGE
    default: return "the system's check of it failed";
    }
}

void FormatUntrusted(char* out, size_t size, const char* reason, const char* fingerprint)
{
    if (!out || size == 0) return;
    // A NULL passed for %s is undefined, hence the empty strings.
    snprintf(out, size, FTP_TLS_UNTRUSTED_FORMAT, reason ? reason : "", fingerprint ? fingerprint : "");
}

void FormatChanged(char* out, size_t size, const char* reason, const char* fingerprint, const char* trusted)
{
    if (!out || size == 0) return;
    snprintf(out, size, FTP_TLS_CHANGED_FORMAT, reason ? reason : "", fingerprint ? fingerprint : "",
             trusted ? trusted : "");
}

void FormatTlsFailure(char* out, size_t size, const char* step, unsigned long code, const char* systemText)
{
    // The code is padded to eight digits, so 5 shows as 0x00000005. The space before the system's
    // text is added only when there is such text.
    if (!out || size == 0) return;
    snprintf(out, size, "TLS %s failed: 0x%08lX%s%s", step ? step : "", code,
             systemText && systemText[0] ? " " : "", systemText ? systemText : "");
    // The system's text ends in a line end.
    size_t n = strlen(out);
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == ' ')) out[--n] = '\0';
}

const char* TlsStatusWords(unsigned long code)
{
    // Wine has no text for these; Windows does, and its own is used there.
    switch (code) {
    case 0x80090302UL: return "SEC_E_UNSUPPORTED_FUNCTION, the function is not supported";
    case 0x80090304UL: return "SEC_E_INTERNAL_ERROR, the security package failed";
    case 0x80090308UL: return "SEC_E_INVALID_TOKEN, the token given is not valid";
    case 0x8009030EUL: return "SEC_E_NO_CREDENTIALS, no credentials are available";
    case 0x80090311UL: return "SEC_E_NO_AUTHENTICATING_AUTHORITY, no authority could be reached";
    case 0x80090317UL: return "SEC_E_CONTEXT_EXPIRED, the connection's context has ended";
    case 0x80090321UL: return "SEC_E_BUFFER_TOO_SMALL, the buffers are too small";
    case 0x80090322UL: return "SEC_E_WRONG_PRINCIPAL, the server is not the one named";
    case 0x80090325UL: return "SEC_E_UNTRUSTED_ROOT, the certificate's authority is not trusted";
    case 0x80090326UL: return "SEC_E_ILLEGAL_MESSAGE, the message received was unexpected or badly formed";
    case 0x80090327UL: return "SEC_E_CERT_UNKNOWN, the certificate could not be read";
    case 0x80090328UL: return "SEC_E_CERT_EXPIRED, the certificate has expired";
    case 0x80090330UL: return "SEC_E_DECRYPT_FAILURE, the data could not be decrypted";
    case 0x80090331UL: return "SEC_E_ALGORITHM_MISMATCH, client and server have no algorithm in common";
    default: return "";
    }
}

namespace {

// The numbers are TLS alert descriptions. ServerAnswerWords prints the number beside the name, so
// "unknown" still leaves something to look up.
const char* AlertName(unsigned code)
{
    switch (code) {
    case 0: return "close_notify";
    case 10: return "unexpected_message";
    case 20: return "bad_record_mac";
    case 22: return "record_overflow";
    case 40: return "handshake_failure";
    case 42: return "bad_certificate";
    case 47: return "illegal_parameter";
    case 50: return "decode_error";
    case 51: return "decrypt_error";
    case 70: return "protocol_version";
    case 71: return "insufficient_security";
    case 80: return "internal_error";
    case 86: return "inappropriate_fallback";
    case 90: return "user_canceled";
    case 109: return "missing_extension";
    case 110: return "unsupported_extension";
    case 112: return "unrecognized_name";
    default: return "unknown";
    }
}

} // namespace

// Returns 0 also while it is too early to tell: a lone first byte of 20 to 23 may still begin a
// record.
int NotTlsAnswer(const unsigned char* in, size_t length, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!in || length == 0) return 0;
    // A record starts with its type (change_cipher_spec to application_data)
    // and a version whose first byte is 3.
    if (in[0] >= 20 && in[0] <= 23 && (length < 2 || in[1] == 3)) return 0;
    // Shown as text when it reads as text (a greeting), else its first bytes.
    char shown[80];
    size_t n = 0;
    while (n < length && n < sizeof shown - 1 && in[n] >= 0x20 && in[n] < 0x7F) {
        shown[n] = (char)in[n];
        ++n;
    }
    shown[n] = '\0';
    const char* hint = "; check FtpTls and FtpPort for this server";
    // Text counts only if it ran to the input's end, a line end or the 79 characters shown; "220
    // ready\r\n" is quoted as "220 ready". The length test comes first, so in[n] is not read past
    // the input.
    if (n > 0 && (n == length || in[n] == '\r' || in[n] == '\n' || n == sizeof shown - 1)) {
        snprintf(out, size, FTP_TLS_NOT_TLS_TEXT " \"%s\"%s", shown, hint);
        return 1;
    }
    char bytes[3 * 8 + 1] = "";
    // Each byte takes three characters, and the next write starts on the previous NUL; the eighth
    // starts at 21 with 4 bytes left.
    for (size_t i = 0; i < length && i < 8; ++i) snprintf(bytes + 3 * i, sizeof bytes - 3 * i, " %02X", in[i]);
    snprintf(out, size, FTP_TLS_NOT_TLS_TEXT " the bytes%s%s", bytes, hint);
    return 1;
}

int ServerAnswerWords(const unsigned char* in, size_t length, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    // Seven bytes are the smallest whole alert: a 5-byte record header, the level and the
    // description. 15 03 03 00 02 02 28 names handshake_failure (40).
    if (!in || length < 7 || in[1] != 3) return 0;
    // An alert: type 21, version 3.x, length 2, then the level and the description.
    if (in[0] == 21 && in[3] == 0 && in[4] == 2) {
        snprintf(out, size, FTP_TLS_ALERT_TEXT " %s (%u)", AlertName(in[6]), (unsigned)in[6]);
        return 1;
    }
    // A ServerHello: a handshake record whose message 2 holds the version.
    if (in[0] != 22 || in[5] != 2 || length < 11 || in[9] != 3 || in[10] >= 3) return 0;
    static const char* const kOld[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1"};
    snprintf(out, size, FTP_TLS_OLD_VERSION_FORMAT, kOld[in[10]]);
    return 1;
}

int RepliesSessionReuseRequired(int code, const char* text)
{
    // The code alone is not enough, since RFC 2428 also uses 522 for an unsupported network
    // protocol. The search is case-sensitive.
    return code == 522 && text && strstr(text, "reuse") != NULL;
}

int UnclosedDataComplete(int hasAnnounced, unsigned long long announced, unsigned long long moved,
                         int finalPositive)
{
    // Without an announced size nothing can prove completeness, so the answer is 0. Moving more
    // than announced fails just as moving less does.
    return hasAnnounced && announced == moved && finalPositive;
}
