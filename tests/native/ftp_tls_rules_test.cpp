// FTP over TLS rules without a socket: the commands around the handshake,
// the fingerprint's text, IP hosts against a certificate's IP names, the
// words of failures, and the FtpTls and FtpPort values.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "ftp/tls_rules.h"
#include "settings/tls_settings.h"

namespace {

// Port 0 stands for "not set" and gives the default of the mode: 990 for implicit TLS, 21
// otherwise. A port given by the user wins over the mode, but 70000 is beyond 65535 and falls back
// to the default.
TEST(FtpTlsRules, PortsAndStepReplies)
{
    EXPECT_EQ(FtpTlsPort(FTP_TLS_NONE, 0), 21u);
    EXPECT_EQ(FtpTlsPort(FTP_TLS_EXPLICIT, 0), 21u);
    EXPECT_EQ(FtpTlsPort(FTP_TLS_IMPLICIT, 0), 990u);
    EXPECT_EQ(FtpTlsPort(FTP_TLS_IMPLICIT, 2121), 2121u);
    EXPECT_EQ(FtpTlsPort(FTP_TLS_EXPLICIT, 70000), 21u);

    // Each step accepts its own code and not the whole 2xx range: 234 for AUTH, 200 for PBSZ and
    // PROT. AUTH answered with 200 is therefore refused, and no handshake may start on it.
    struct Case { FtpTlsStep step; int code; int accepted; } cases[] = {
        {FTP_TLS_STEP_AUTH, 234, 1},
        // 334 asks for more security data (the old AUTH SSL dialogue): no TLS.
        {FTP_TLS_STEP_AUTH, 334, 0},
        {FTP_TLS_STEP_AUTH, 200, 0},
        {FTP_TLS_STEP_AUTH, 500, 0},
        {FTP_TLS_STEP_AUTH, 530, 0},
        {FTP_TLS_STEP_PBSZ, 200, 1},
        {FTP_TLS_STEP_PROT, 200, 1},
        {FTP_TLS_STEP_PROT, 536, 0},
        {FTP_TLS_STEP_PBSZ, 503, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FtpTlsStepAccepted(c.step, c.code), c.accepted) << FtpTlsStepVerb(c.step) << " " << c.code;
    }
    EXPECT_STREQ(FtpTlsStepVerb(FTP_TLS_STEP_AUTH), "AUTH");
    // Together these make the commands AUTH TLS, PBSZ 0 and PROT P, the last of which asks for
    // protected data connections.
    EXPECT_STREQ(FtpTlsStepArgument(FTP_TLS_STEP_AUTH), "TLS");
    EXPECT_STREQ(FtpTlsStepArgument(FTP_TLS_STEP_PBSZ), "0");
    EXPECT_STREQ(FtpTlsStepArgument(FTP_TLS_STEP_PROT), "P");
}

// The expected text of the digest built in the next test, 32 pairs with colons between them, 32 *
// 3 - 1 = 95 characters. The tests of the failure messages use it again as a sample fingerprint.
const char kShown[] =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

TEST(FtpTlsRules, FingerprintTextAndComparison)
{
    unsigned char digest[FTP_FINGERPRINT_BYTES];
    // Byte i gets the same two hex digits, i modulo 16: i = 10 gives 0xAA and i = 17 gives 0x11.
    // That makes the 16 pairs of kShown appear twice.
    for (int i = 0; i < FTP_FINGERPRINT_BYTES; ++i) digest[i] = (unsigned char)((i % 16) * 0x11);
    char out[FTP_FINGERPRINT_TEXT];
    FormatFingerprint(digest, sizeof digest, out, sizeof out);
    EXPECT_STREQ(out, kShown);
    EXPECT_EQ(strlen(out), sizeof kShown - 1);
    // Too small a buffer holds whole pairs only.
    char small[10];
    // Three pairs, each with its colon, take 9 characters, and the NUL takes the tenth.
    FormatFingerprint(digest, sizeof digest, small, sizeof small);
    EXPECT_STREQ(small, "00:11:22:");

    // Colons, blanks or no separators at all are the same fingerprint, in either case of letters.
    // The comparison covers the full length: a correct beginning with a pair missing or added does
    // not match, nor does a change in the very last digit.
    struct Case { const char* typed; int same; } cases[] = {
        {kShown, 1},
        {"00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF", 1},
        {"00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff", 1},
        {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FE", 0},
        // One pair short, one pair long, a letter that is no hex digit.
        {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE", 0},
        {"00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00", 0},
        {"G0:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SameFingerprint(c.typed, kShown), c.same) << c.typed;
    EXPECT_EQ(SameFingerprint("", ""), 0) << "an empty setting trusts nothing";
}

TEST(FtpTlsRules, IpHostsAgainstCertificateIpNames)
{
    const unsigned char v4[] = {127, 1, 2, 3};
    const unsigned char other4[] = {127, 1, 2, 4};
    // The initialiser clears the bytes that are not named, so setting the last one is enough for
    // ::1.
    unsigned char v6[16] = {0};
    v6[15] = 1;  // ::1
    unsigned char mapped[16] = {0x20, 0x01, 0x0d, 0xb8};
    mapped[12] = 192;
    mapped[13] = 0;
    mapped[14] = 2;
    mapped[15] = 1;  // 2001:db8::192.0.2.1
    const FtpIpName names[] = {{other4, 4}, {v4, 4}, {v6, 16}, {mapped, 16}};
    struct Case { const char* host; size_t count; int match; } cases[] = {
        {"127.1.2.3", 4, 1},
        {"127.1.2.3", 1, 0},
        {"::1", 4, 1},
        {"[::1]", 4, 1},
        {"0:0:0:0:0:0:0:1", 4, 1},
        {"2001:db8::192.0.2.1", 4, 1},
        {"2001:DB8:0:0:0:0:c000:201", 4, 1},
        {"127.1.2.5", 4, 0},
        // Names are no addresses: the system's policy compares those.
        {"localhost", 4, 0},
        {"127.1.2", 4, 0},
        {"127.1.2.3.4", 4, 0},
        {"127.1.2.256", 4, 0},
        {"1::2::3", 4, 0},
        {":::1", 4, 0},
        {"", 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IpHostMatches(c.host, names, c.count), c.match) << c.host;
    // An IPv4 address never matches an IPv6 name of other length, nor the reverse.
    const FtpIpName only6[] = {{mapped, 16}};
    EXPECT_EQ(IpHostMatches("192.0.2.1", only6, 1), 0);
}

TEST(FtpTlsRules, WordsOfFailures)
{
    // An empty reason stands for "nothing wrong". That is why unknown bits and codes must still
    // give some words, as checked below: an empty text would make a failure look like a success.
    EXPECT_STREQ(ChainStatusReason(0), "");
    EXPECT_NE(std::string(ChainStatusReason(FTP_CHAIN_NOT_TIME_VALID)).find("expired"), std::string::npos);
    // Expired and self-signed at once: the expiry is named.
    EXPECT_STREQ(ChainStatusReason(FTP_CHAIN_NOT_TIME_VALID | FTP_CHAIN_UNTRUSTED_ROOT),
                 ChainStatusReason(FTP_CHAIN_NOT_TIME_VALID));
    // A chain that stops early and one that ends at an unknown root get the same words.
    EXPECT_STREQ(ChainStatusReason(FTP_CHAIN_PARTIAL), ChainStatusReason(FTP_CHAIN_UNTRUSTED_ROOT));
    EXPECT_STRNE(ChainStatusReason(0x80000000UL), "");
    EXPECT_STREQ(PolicyStatusReason(0x800B010FUL), FTP_TLS_REASON_NAME);
    EXPECT_STREQ(PolicyStatusReason(0), "");
    EXPECT_STRNE(PolicyStatusReason(0x12345678UL), "");

    char text[600];
    FormatUntrusted(text, sizeof text, "it has expired", kShown);
    const std::string untrusted = text;
    // A position of 0 means the message begins with this sentence, into which the caller's reason
    // is set without a full stop of its own. The fingerprint and the setting's name must follow,
    // since the user needs both to accept the certificate.
    EXPECT_EQ(untrusted.find("The server's certificate is not trusted: it has expired."), 0u) << untrusted;
    EXPECT_NE(untrusted.find(kShown), std::string::npos);
    EXPECT_NE(untrusted.find("FtpCertificate"), std::string::npos);
    FormatChanged(text, sizeof text, "it has expired", kShown, "AA:BB");
    const std::string changed = text;
    // Both fingerprints have to appear, so that the user can compare them.
    EXPECT_NE(changed.find(kShown), std::string::npos);
    EXPECT_NE(changed.find("AA:BB"), std::string::npos);
    // Bounded: a small buffer holds a cut text.
    char small[20];
    FormatUntrusted(small, sizeof small, "x", kShown);
    EXPECT_EQ(strlen(small), sizeof small - 1);

    // The line end that closes the supplied text is dropped, so the message stays on one line. The
    // status is written with eight hex digits, 5 as 0x00000005, and with no words to add nothing
    // follows it, not even a blank.
    FormatTlsFailure(text, sizeof text, "handshake (InitializeSecurityContext)", 0x80090308UL,
                     "The token supplied to the function is invalid\r\n");
    EXPECT_STREQ(text, "TLS handshake (InitializeSecurityContext) failed: 0x80090308 "
                       "The token supplied to the function is invalid");
    FormatTlsFailure(text, sizeof text, "close", 5, "");
    EXPECT_STREQ(text, "TLS close failed: 0x00000005");

    // Both signs are needed: the code 522 and the words about session reuse. Either alone may mean
    // another failure.
    EXPECT_TRUE(RepliesSessionReuseRequired(522, "522 SSL connection failed: session reuse required"));
    EXPECT_FALSE(RepliesSessionReuseRequired(522, "522 SSL connection failed"));
    EXPECT_FALSE(RepliesSessionReuseRequired(550, "550 session reuse required"));
}

// Without a close_notify the end of the data could also be a broken connection. The file counts as
// complete only if a size was announced, exactly that many bytes moved and the server's last reply
// was positive; lacking any of the three it does not.
TEST(FtpTlsRules, DataEndingWithoutCloseNotify)
{
    struct Case { int announced; unsigned long long count, moved; int positive, complete; } cases[] = {
        {1, 1000, 1000, 1, 1},
        {1, 1000, 999, 1, 0},     // short: never a success
        {1, 1000, 1000, 0, 0},
        {0, 0, 1000, 1, 0},       // nothing to measure it by
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnclosedDataComplete(c.announced, c.count, c.moved, c.positive), c.complete) << c.moved;
}

TEST(TlsSettings, ValuesOfFtpTlsAndFtpPort)
{
    // -1 marks a value that cannot be used and is kept apart from 0, the mode of an empty setting.
    // Blanks and tabs around the digit are ignored, anything else beside it is not.
    struct TlsCase { const char* text; int mode; } tls[] = {
        {"", 0}, {"0", 0}, {"1", 1}, {"2", 2}, {" 2\t", 2}, {"3", -1}, {"-1", -1}, {"1x", -1}, {"yes", -1},
        {"99999999999999999999", -1},
    };
    for (const TlsCase& c : tls) EXPECT_EQ(ParseFtpTls(c.text), c.mode) << "[" << c.text << "]";
    EXPECT_EQ(ParseFtpTls(nullptr), 0);

    // An empty text gives 0, the value FtpTlsPort replaces by the mode's default. A typed "0" is
    // refused with -1 instead, so that it cannot pass for an unset port.
    struct PortCase { const char* text; long port; } ports[] = {
        {"", 0}, {"  ", 0}, {"21", 21}, {"990", 990}, {" 2121 ", 2121}, {"65535", 65535},
        {"0", -1}, {"65536", -1}, {"-21", -1}, {"21 22", -1}, {"ftp", -1}, {"99999999999999999999", -1},
    };
    for (const PortCase& c : ports) EXPECT_EQ(ParseFtpPort(c.text), c.port) << "[" << c.text << "]";
}

} // namespace

TEST(FtpTlsRules, WhatTheServerSentInsteadOfAHandshake)
{
    // The length goes with the bytes because several rows contain zeros, where strlen would stop
    // early. The decision needs the first two bytes: a record type and 3 as the major version.
    // With a lone 0x16 it stays open, and the function returns 0 until more has come.
    struct Case { const char* bytes; size_t length; int notTls; const char* shown; } cases[] = {
        {"220 plain FTP server ready.\r\n", 29, 1, "\"220 plain FTP server ready.\"; check FtpTls and FtpPort"},
        {"220 cut", 7, 1, "\"220 cut\""},
        {"\x00\xff\x10", 3, 1, " the bytes 00 FF 10;"},
        {"\x16\x02", 2, 1, " the bytes 16 02;"},            // no TLS version
        {"\x16", 1, 0, ""},                                 // the rest to come
        {"\x16\x03\x03\x00\x31\x02", 6, 0, ""},             // a ServerHello
        {"\x14\x03\x03\x00\x01\x01", 6, 0, ""},             // change_cipher_spec within a handshake
        {"\x15\x03\x03\x00\x02\x02\x46", 7, 0, ""},         // an alert is TLS
    };
    for (const Case& c : cases) {
        char text[300];
        EXPECT_EQ(NotTlsAnswer(reinterpret_cast<const unsigned char*>(c.bytes), c.length, text, sizeof text),
                  c.notTls) << c.shown;
        const std::string words = text;
        if (c.notTls) {
            // The message opens with the fixed text and then shows what came: readable bytes in
            // quotes without their line end, others as hex pairs.
            EXPECT_EQ(words.find(FTP_TLS_NOT_TLS_TEXT), 0u) << words;
            EXPECT_NE(words.find(c.shown), std::string::npos) << words;
        } else {
            // The buffer was not set before the call, so this also proves that the function
            // empties it when there is nothing to tell.
            EXPECT_EQ(words, "");
        }
    }
    // A greeting longer than the room is cut, never overrun.
    const std::string wide(400, 'x');
    char small[40];
    EXPECT_EQ(NotTlsAnswer(reinterpret_cast<const unsigned char*>(wide.data()), wide.size(), small, sizeof small),
              1);
    EXPECT_EQ(strlen(small), sizeof small - 1);

    // An alert is a five-byte header, then a level and a description: 0x46 is 70, 0x28 is 40. It
    // is readable only if the header's length is 2; 0x20 = 32 means an encrypted one. A
    // ServerHello has 2 as its sixth byte and its version in the tenth and eleventh, 03 01 for TLS
    // 1.0, so ten bytes are not enough to name it.
    struct Answer { const char* bytes; size_t length; int telling; const char* words; } answers[] = {
        {"\x15\x03\x01\x00\x02\x02\x46", 7, 1, FTP_TLS_ALERT_TEXT " protocol_version (70)"},
        {"\x15\x03\x03\x00\x02\x02\x28", 7, 1, FTP_TLS_ALERT_TEXT " handshake_failure (40)"},
        {"\x15\x03\x03\x00\x02\x02\xC8", 7, 1, FTP_TLS_ALERT_TEXT " unknown (200)"},
        {"\x15\x03\x03\x00\x02\x02", 6, 0, ""},             // cut short
        {"\x15\x03\x03\x00\x20\x02\x28", 7, 0, ""},         // encrypted, not readable
        {"\x16\x03\x03\x00\x02\x02\x28", 7, 0, ""},
        // ServerHellos: an older version named, TLS 1.2 (also TLS 1.3's) not.
        {"\x16\x03\x01\x00\x31\x02\x00\x00\x2d\x03\x01", 11, 1, "the server chose TLS 1.0, and this"},
        {"\x16\x03\x02\x00\x31\x02\x00\x00\x2d\x03\x02", 11, 1, "the server chose TLS 1.1, and this"},
        {"\x16\x03\x00\x00\x31\x02\x00\x00\x2d\x03\x00", 11, 1, "the server chose SSL 3.0, and this"},
        {"\x16\x03\x03\x00\x31\x02\x00\x00\x2d\x03\x03", 11, 0, ""},
        {"\x16\x03\x01\x00\x31\x0b\x00\x00\x2d\x03\x01", 11, 0, ""},   // a certificate message
        {"\x16\x03\x01\x00\x31\x02\x00\x00\x2d\x03", 10, 0, ""},
    };
    for (const Answer& a : answers) {
        char text[160];
        EXPECT_EQ(ServerAnswerWords(reinterpret_cast<const unsigned char*>(a.bytes), a.length, text, sizeof text),
                  a.telling) << a.words;
        if (a.telling) EXPECT_EQ(std::string(text).find(a.words), 0u) << text;
        else EXPECT_STREQ(text, "");
    }

    // Codes the system may have no words for get the program's own.
    EXPECT_NE(std::string(TlsStatusWords(0x80090304UL)).find("SEC_E_INTERNAL_ERROR"), std::string::npos);
    EXPECT_NE(std::string(TlsStatusWords(0x80090326UL)).find("SEC_E_ILLEGAL_MESSAGE"), std::string::npos);
    // A code without words of its own gives an empty string and not a null pointer, so the result
    // can be used as text right away.
    EXPECT_STREQ(TlsStatusWords(5), "");
}
