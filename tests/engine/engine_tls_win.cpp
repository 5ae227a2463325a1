// The engine over TLS (Schannel), against vsftpd with TLS required and a
// self-signed certificate, run by tests/py/test_engine_tls.py, which gives
// the certificate's fingerprint in VARNEL_TLS_FINGERPRINT.
#include "engine_support.h"

#include <ctype.h>

using namespace enginetest;

namespace {

class EngineTlsVsftpd : public EngineFixture {
public:
    void SetUp() override
    {
        EngineFixture::SetUp();
        fingerprint_ = Env("VARNEL_TLS_FINGERPRINT");
        ASSERT_FALSE(fingerprint_.empty());
        settings_.tls = FTP_TLS_EXPLICIT;
        hooks_ = RecordingHooks();
        hooks_.certificate = &Asked;
        engine_.SetHooks(hooks_);
    }

    static int Asked(void* context, const TlsPeer* peer, const char* trusted)
    {
        EngineTlsVsftpd* self = static_cast<EngineTlsVsftpd*>(context);
        self->asked_.push_back(peer->fingerprint);
        self->askedTrusted_ = trusted ? trusted : "";
        self->reason_ = peer->reason;
        self->subject_ = peer->subject;
        return self->answer_;
    }

    std::string Lower(std::string s)
    {
        std::string out;
        for (char c : s)
            if (c != ':') out += (char)tolower((unsigned char)c);
        return out;
    }

    int Notes(const std::string& part)
    {
        int n = 0;
        for (const std::string& line : debug_) n += line.find(part) != std::string::npos;
        return n;
    }

    FtpHooks hooks_;
    std::string fingerprint_;
    std::vector<std::string> asked_;
    std::string askedTrusted_, reason_, subject_;
    int answer_ = 0;
};

// The fingerprint of the setting, in any form, lets the session in without a
// question; sends and receives move whole in passive and active mode, each
// connection's protocol and cipher in the Debug lines.
TEST_F(EngineTlsVsftpd, TrustedFingerprintMovesDataBothModes)
{
    const std::string typed = Lower(fingerprint_);
    settings_.trustedCertificate = typed.c_str();
    for (int passive = 1; passive >= 0; --passive) {
        SCOPED_TRACE(passive ? "passive" : "active");
        settings_.passive = passive;
        debug_.clear();
        Connect();
        const std::string data = Pattern(300001, 7 + passive);
        const std::string name = passive ? "tls-passive.bin" : "tls-active.bin";
        Store(name, data, 8192);
        std::string back;
        ASSERT_TRUE(Retrieve(name, 5000, &back, data.size())) << engine_.LastReply() << "\n" << RecentTrace();
        EXPECT_TRUE(back == data);
        char small[64];
        size_t got = 0;
        ASSERT_TRUE(engine_.StoreFromMemory("latest.num", "00000042", 8, 1));
        ASSERT_TRUE(engine_.RetrieveToMemory("latest.num", small, sizeof small, &got, 1));
        EXPECT_EQ(std::string(small, got), "00000042");
        EXPECT_EQ(Notes("(control connection)"), 1) << RecentTrace();
        EXPECT_EQ(Notes("(data connection)"), 4) << RecentTrace();
        EXPECT_EQ(Notes("TLS 1."), 5) << RecentTrace();
        ASSERT_TRUE(engine_.Quit()) << "QUIT answered after close_notify on every data connection";
    }
    EXPECT_TRUE(asked_.empty());
}

// Without a trusted fingerprint the caller is asked; its answer decides,
// and a refusal fails before USER in words that name the fingerprint and
// the setting. A fingerprint that no longer matches is passed to the
// question and named beside the server's.
TEST_F(EngineTlsVsftpd, CertificateQuestionDecides)
{
    answer_ = 0;
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_CERTIFICATE);
    const std::string refused = engine_.LastReply();
    EXPECT_NE(refused.find("The server's certificate is not trusted: "), std::string::npos) << refused;
    EXPECT_NE(refused.find(fingerprint_), std::string::npos) << refused;
    EXPECT_NE(refused.find("FtpCertificate"), std::string::npos) << refused;
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], fingerprint_);
    EXPECT_EQ(askedTrusted_, "");
    EXPECT_FALSE(reason_.empty());
    EXPECT_NE(subject_.find(host_), std::string::npos) << subject_;
    for (const std::string& line : debug_) EXPECT_NE(line.find("USER"), 0u) << "no USER after a refusal";

    const char* stale = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
    settings_.trustedCertificate = stale;
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(askedTrusted_, stale);
    const std::string changed = engine_.LastReply();
    EXPECT_NE(changed.find(fingerprint_), std::string::npos) << changed;
    EXPECT_NE(changed.find(stale), std::string::npos) << changed;

    answer_ = 1;
    Connect();
    Store("asked.bin", Pattern(20000, 3), 4096);
    EXPECT_EQ(asked_.size(), 3u);
}

// A session without TLS asks no question and sends no AUTH: the default
// keeps plain FTP as it was; vsftpd refuses the plain login.
TEST_F(EngineTlsVsftpd, PlainSessionIsRefusedByTheServerNotAsked)
{
    settings_.tls = FTP_TLS_NONE;
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(Notes("AUTH"), 0);
    EXPECT_NE(std::string(engine_.LastReply()).find("530"), std::string::npos) << engine_.LastReply();
}

} // namespace
