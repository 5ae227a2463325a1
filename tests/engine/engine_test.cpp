// The FTP engine against real servers. Each suite's name says what
// tests/py/test_engine_native.py starts for it: Engine* a pyftpdlib server
// with a fault table on 127.x.y.z, EngineV6 one on [::1], EngineVsftpd a
// vsftpd, EngineProxy and EngineProxyRefused a pyftpdlib behind tinyproxy.
#include "engine_support.h"

#include <stdio.h>

using namespace enginetest;

namespace {

typedef EngineFixture Engine;
typedef EngineFixture EngineV6;
typedef EngineFixture EngineVsftpd;
typedef EngineFixture EnginePureftpd;
typedef EngineFixture EngineProxy;
typedef EngineFixture EngineProxyRefused;
typedef EngineFixture EngineLoad;

// The "peer" of a line of the server's log: the address the command came
// from, the far end of the control connection as the server saw it.
std::string PeerOf(const std::string& line)
{
    const std::string key = "\"peer\": \"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    const size_t end = line.find('"', from);
    return end == std::string::npos ? "" : line.substr(from, end - from);
}

// Sends and receives each size byte for byte, in blocks of several sizes.
void RoundTrips(EngineFixture* f, FtpEngine& engine, int checkServerFile)
{
    struct Case {
        size_t size;
        size_t block;
    } cases[] = {{0, 1024}, {1000, 1024}, {1024, 1024}, {3000, 1024}, {5 * 1024 * 1024 + 7, 64 * 1024}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string name = "file" + std::to_string(c.size) + ".bin";
        const std::string data = Pattern(c.size, seed++);
        f->Store(name, data, c.block);
        if (::testing::Test::HasFatalFailure()) return;
        if (checkServerFile) {
            EXPECT_TRUE(ReadFile(ServerPath(name)) == data) << name;
        }
        uint64_t size = 0;
        ASSERT_TRUE(engine.Size(name.c_str(), &size)) << engine.LastReply();
        EXPECT_EQ(size, (uint64_t)c.size);
        std::string back;
        ASSERT_TRUE(f->Retrieve(name, c.block, &back, size)) << engine.Error() << " " << engine.LastReply();
        EXPECT_EQ(back.size(), data.size()) << name;
        EXPECT_TRUE(back == data) << name;
    }
}

TEST_F(Engine, SendAndReceiveByteForByte)
{
    Connect();
    RoundTrips(this, engine_, 1);
    // One EPSV each and no PASV: EPSV worked, so it stays.
    EXPECT_EQ(CountCommands("PASV"), 0);
    EXPECT_GT(CountCommands("EPSV"), 0);
    EXPECT_TRUE(engine_.Features() & FTP_FEAT_EPSV);
    EXPECT_TRUE(engine_.Features() & FTP_FEAT_SIZE);
    EXPECT_TRUE(engine_.Utf8Names());
}

TEST_F(Engine, DirectoriesNamesAndTheirRefusals)
{
    Connect();
    ASSERT_TRUE(engine_.MakeDir("jobs")) << engine_.LastReply();
    EXPECT_EQ(engine_.LastCode(), 257);
    // An existing directory: refused, the server's words kept.
    EXPECT_FALSE(engine_.MakeDir("jobs"));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_EQ(std::string(engine_.LastReply()).substr(0, 3), "550");
    EXPECT_TRUE(engine_.IsOpen());
    ASSERT_TRUE(engine_.ChangeDir("jobs"));
    char dir[64];
    ASSERT_TRUE(engine_.CurrentDir(dir, sizeof dir));
    EXPECT_STREQ(dir, "/jobs");
    char small[4];
    ASSERT_TRUE(engine_.CurrentDir(small, sizeof small));
    EXPECT_STREQ(small, "/jo");
    EXPECT_FALSE(engine_.ChangeDir("missing"));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_EQ(engine_.LastCode(), 550);

    // The lock: MKD takes it, a second MKD finds it taken, RMD frees it.
    ASSERT_TRUE(engine_.MakeDir("lock.lck"));
    EXPECT_FALSE(engine_.MakeDir("lock.lck"));
    ASSERT_TRUE(engine_.RemoveDir("lock.lck"));
    EXPECT_FALSE(engine_.RemoveDir("lock.lck"));

    Store("a.txt", "abc", 1024);
    int exists = -1;
    ASSERT_TRUE(engine_.NameExists("a.txt", &exists));
    EXPECT_EQ(exists, 1);
    ASSERT_TRUE(engine_.NameExists("b.txt", &exists));
    EXPECT_EQ(exists, 0);
    ASSERT_TRUE(engine_.Rename("a.txt", "b.txt"));
    EXPECT_EQ(ReadFile(ServerPath("jobs/b.txt")), "abc");
    EXPECT_FALSE(engine_.Rename("a.txt", "c.txt"));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    uint64_t size = 0;
    EXPECT_FALSE(engine_.Size("a.txt", &size));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    ASSERT_TRUE(engine_.Delete("b.txt"));
    EXPECT_FALSE(engine_.Delete("b.txt"));
    ASSERT_TRUE(engine_.ChangeDir(".."));
    ASSERT_TRUE(engine_.RemoveDir("jobs"));
}

TEST_F(Engine, NamesWithLineEndsAreRefusedBeforeAnythingIsSent)
{
    Connect();
    const int before = (int)ServerCommands().size();
    const char* names[] = {"x\r\nDELE victim", "x\nRMD y", "x\r"};
    for (const char* name : names) {
        EXPECT_FALSE(engine_.MakeDir(name));
        EXPECT_EQ(engine_.Error(), FTP_ERR_BAD_NAME);
        EXPECT_FALSE(engine_.BeginStore(name, 0, 0));
        EXPECT_EQ(engine_.Error(), FTP_ERR_BAD_NAME);
        EXPECT_FALSE(engine_.Rename("a", name));
        EXPECT_EQ(engine_.Error(), FTP_ERR_BAD_NAME);
    }
    EXPECT_EQ((int)ServerCommands().size(), before);
    ASSERT_TRUE(engine_.MakeDir("still-usable"));
}

TEST_F(Engine, CounterFileInMemory)
{
    Connect();
    ASSERT_TRUE(engine_.StoreFromMemory("latest.num", "00000041", 8, 1)) << engine_.LastReply();
    EXPECT_EQ(ReadFile(ServerPath("latest.num")), "00000041");
    char buf[128];
    size_t got = 0;
    ASSERT_TRUE(engine_.RetrieveToMemory("latest.num", buf, sizeof buf - 1, &got, 1)) << engine_.LastReply();
    EXPECT_EQ(std::string(buf, got), "00000041");
    // Exactly the room is enough; one byte less is too big.
    ASSERT_TRUE(engine_.RetrieveToMemory("latest.num", buf, 8, &got, 1));
    EXPECT_EQ(got, 8u);
    EXPECT_FALSE(engine_.RetrieveToMemory("latest.num", buf, 7, &got, 1));
    EXPECT_EQ(engine_.Error(), FTP_ERR_TOO_BIG);
    EXPECT_TRUE(engine_.IsOpen());
    // A counter that is not there yet: the server's refusal.
    EXPECT_FALSE(engine_.RetrieveToMemory("missing.num", buf, sizeof buf, &got, 1));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_EQ(engine_.LastCode(), 550);
    // The file went in ASCII type, the rest stays binary.
    ASSERT_TRUE(engine_.StoreFromMemory("empty.num", "", 0, 0));
    EXPECT_EQ(ReadFile(ServerPath("empty.num")), "");
    int typeA = 0, typeI = 0;
    for (const Command& c : ServerCommands()) {
        typeA += c.cmd == "TYPE" && c.arg == "A";
        typeI += c.cmd == "TYPE" && c.arg == "I";
    }
    EXPECT_EQ(typeA, 1);
    EXPECT_EQ(typeI, 2);
}

TEST_F(Engine, ResumeWithRest)
{
    Connect();
    const std::string data = Pattern(10000, 7);
    Store("r.bin", data.substr(0, 4000), 1024);
    ASSERT_TRUE(engine_.BeginStore("r.bin", 4000, 0)) << engine_.LastReply();
    ASSERT_TRUE(engine_.Write(data.data() + 4000, data.size() - 4000));
    ASSERT_TRUE(engine_.EndTransfer()) << engine_.LastReply();
    EXPECT_TRUE(ReadFile(ServerPath("r.bin")) == data);
    ASSERT_TRUE(engine_.BeginRetrieve("r.bin", 9000, 0, 1000));
    std::string tail;
    char buf[4096];
    size_t got = 0;
    do {
        ASSERT_TRUE(engine_.Read(buf, sizeof buf, &got));
        tail.append(buf, got);
    } while (got);
    ASSERT_TRUE(engine_.EndTransfer()) << engine_.LastReply();
    EXPECT_TRUE(tail == data.substr(9000));
}

TEST_F(Engine, PasvWhereEpsvIsNotUnderstoodAndTheChoiceIsKept)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"EPSV\", \"reply\": \"500 Command EPSV not understood.\"}]}");
    Connect();
    Store("one.bin", Pattern(3000, 1), 1024);
    Store("two.bin", Pattern(3000, 2), 1024);
    std::string back;
    ASSERT_TRUE(Retrieve("two.bin", 1024, &back));
    EXPECT_TRUE(back == Pattern(3000, 2));
    EXPECT_EQ(CountCommands("EPSV"), 1);
    EXPECT_EQ(CountCommands("PASV"), 3);
}

TEST_F(Engine, ActiveModeWithEprtThenPort)
{
    settings_.passive = 0;
    Connect();
    const std::string data = Pattern(200000, 3);
    Store("act.bin", data, 64 * 1024);
    EXPECT_TRUE(ReadFile(ServerPath("act.bin")) == data);
    std::string back;
    ASSERT_TRUE(Retrieve("act.bin", 64 * 1024, &back)) << engine_.LastReply();
    EXPECT_TRUE(back == data);
    EXPECT_EQ(CountCommands("EPRT"), 2);
    EXPECT_EQ(CountCommands("EPSV") + CountCommands("PASV"), 0);

    // A server that does not know EPRT gets PORT, from then on.
    ASSERT_TRUE(engine_.Quit());
    SetFaults("{\"refuse\": [{\"cmd\": \"EPRT\", \"reply\": \"500 Command EPRT not understood.\"}]}");
    Connect();
    Store("act2.bin", data, 64 * 1024);
    ASSERT_TRUE(Retrieve("act2.bin", 4096, &back)) << engine_.LastReply();
    EXPECT_TRUE(back == data);
    EXPECT_EQ(CountCommands("EPRT"), 3);
    EXPECT_EQ(CountCommands("PORT"), 2);

    // Each names this side's own address of the control connection, as the
    // server saw it (127.0.0.1 here), never the server's nor any address.
    int named = 0;
    std::istringstream log(ReadFile(Env("VARNEL_FTP_LOG")));
    std::string line;
    while (std::getline(log, line)) {
        Command c;
        StringFields(line, &c.cmd, &c.arg);
        if (c.cmd != "EPRT" && c.cmd != "PORT") continue;
        const std::string peer = PeerOf(line);
        ASSERT_FALSE(peer.empty()) << line;
        EXPECT_NE(peer, host_);
        std::string address;
        if (c.cmd == "EPRT") {
            // |1|address|port|
            const size_t end = c.arg.find('|', 3);
            ASSERT_EQ(c.arg.compare(0, 3, "|1|"), 0) << c.arg;
            ASSERT_NE(end, std::string::npos) << c.arg;
            address = c.arg.substr(3, end - 3);
        } else {
            // a,b,c,d,p1,p2
            int commas = 0;
            for (size_t i = 0; i < c.arg.size() && commas < 4; ++i) {
                if (c.arg[i] == ',' && ++commas == 4) break;
                address += c.arg[i] == ',' ? '.' : c.arg[i];
            }
            ASSERT_EQ(commas, 4) << c.arg;
        }
        EXPECT_EQ(address, peer) << c.cmd << " " << c.arg;
        ++named;
    }
    EXPECT_EQ(named, 5);
}

TEST_F(Engine, APasvReplyNamingAnotherHostIsNotFollowed)
{
    const std::string other = Env("VARNEL_OTHER_HOST");
    ASSERT_FALSE(other.empty());
    SetFaults("{\"refuse\": [{\"cmd\": \"EPSV\", \"reply\": \"500 no.\"}], \"pasv_host\": [{\"cmd\": \"PASV\", "
              "\"host\": \"" + other + "\"}]}");
    Connect();
    const std::string data = Pattern(70000, 9);
    Store("p.bin", data, 8192);
    std::string back;
    ASSERT_TRUE(Retrieve("p.bin", 8192, &back));
    EXPECT_TRUE(back == data);
    EXPECT_EQ(CountCommands("PASV"), 2);
    EXPECT_EQ(CountCommands("STRAY"), 0);
    EXPECT_TRUE(Saw(FTP_DEBUG_NOTE, other)) << "the debug line names the address not used";
}

TEST_F(Engine, TheServersWordsMidSendAreQuoted)
{
    SetFaults("{\"cut_data\": [{\"cmd\": \"STOR\", \"after\": 1048576, \"reply\": \"552 Disk quota exceeded.\"}]}");
    Connect();
    const std::string data = Pattern(16 * 1024 * 1024, 4);
    ASSERT_TRUE(engine_.BeginStore("big.bin", 0, 0));
    int failed = 0;
    for (size_t pos = 0; pos < data.size() && !failed; pos += 65536) failed = !engine_.Write(data.data() + pos, 65536);
    if (!failed) failed = !engine_.EndTransfer();
    ASSERT_TRUE(failed);
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_STREQ(engine_.LastReply(), "552 Disk quota exceeded.");
    EXPECT_FALSE(engine_.InTransfer());
    // The session is in step.
    ASSERT_TRUE(engine_.MakeDir("after")) << engine_.LastReply();
}

TEST_F(Engine, AFailedFinalReplyIsQuoted)
{
    SetFaults("{\"end_reply\": [{\"cmd\": \"STOR\", \"reply\": \"452 Disk full.\"}]}");
    Connect();
    ASSERT_TRUE(engine_.BeginStore("full.bin", 0, 0));
    ASSERT_TRUE(engine_.Write("abc", 3));
    EXPECT_FALSE(engine_.EndTransfer());
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_STREQ(engine_.LastReply(), "452 Disk full.");
    EXPECT_TRUE(engine_.IsOpen());
}

TEST_F(Engine, AReceiveIsCompleteOnlyWithEveryAnnouncedByte)
{
    Connect();
    Store("short.bin", Pattern(1000, 5), 1024);
    std::string back;
    // The 150 announces more than the file holds.
    SetFaults("{\"announce\": [{\"cmd\": \"RETR\", \"size\": 300000}]}");
    EXPECT_FALSE(Retrieve("short.bin", 1024, &back));
    EXPECT_EQ(engine_.Error(), FTP_ERR_ABORTED);
    EXPECT_EQ(engine_.Moved(), 1000u);
    uint64_t announced = 0;
    EXPECT_TRUE(engine_.Announced(&announced));
    EXPECT_EQ(announced, 300000u);
    // SIZE's answer counts over the 150's.
    EXPECT_TRUE(Retrieve("short.bin", 1024, &back, 1000));
    // A server that cuts the data and still says 226.
    SetFaults("{\"cut_data\": [{\"cmd\": \"RETR\", \"after\": 400, \"reply\": \"226 Transfer complete.\"}]}");
    EXPECT_FALSE(Retrieve("short.bin", 1024, &back, 1000));
    EXPECT_EQ(engine_.Error(), FTP_ERR_ABORTED);
    SetFaults("{}");
    EXPECT_TRUE(engine_.IsOpen());
    EXPECT_TRUE(Retrieve("short.bin", 1024, &back, 1000));
}

TEST_F(Engine, ARefusedGreetingIsQuoted)
{
    SetFaults("{\"greeting\": {\"bytes\": \"421 Too many users, try later.\\r\\n\", \"then\": \"hangup\"}}");
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_STREQ(engine_.LastReply(), "421 Too many users, try later.");
    EXPECT_FALSE(engine_.IsOpen());
}

TEST_F(Engine, NobodyListeningCannotConnect)
{
    const std::string other = Env("VARNEL_OTHER_HOST");
    ASSERT_FALSE(other.empty());
    settings_.host = other.c_str();
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANNOT_CONNECT);
    EXPECT_STREQ(engine_.LastReply(), "");
    EXPECT_FALSE(engine_.IsOpen());
    EXPECT_FALSE(engine_.SessionLost());
}

// A host name's addresses as a test lists them: each is resolved on its
// own (numeric addresses: no name service needed).
std::vector<std::string> g_addresses;
int ListedAddresses(const char*, unsigned port, NetAddressList* list, int* error)
{
    list->count = 0;
    for (const std::string& a : g_addresses) {
        NetAddressList one;
        if (list->count == NET_MAX_ADDRESSES || !NetResolve(a.c_str(), port, &one, error)) return 0;
        list->address[list->count++] = one.address[0];
    }
    return list->count > 0;
}

TEST_F(Engine, EachAddressOfANameIsTriedInTurn)
{
    // Nobody listens on the other address: it refuses at once.
    const std::string other = Env("VARNEL_OTHER_HOST");
    ASSERT_FALSE(other.empty());
    struct Case {
        std::vector<std::string> addresses;
        unsigned long error;
    } cases[] = {
        {{other, host_}, FTP_OK},
        {{host_, other}, FTP_OK},
        {{other, other}, FTP_ERR_CANNOT_CONNECT},
    };
    const std::string name = "two-addresses.invalid";
    settings_.host = name.c_str();
    engine_.SetResolver(&ListedAddresses);
    for (const Case& c : cases) {
        g_addresses = c.addresses;
        statusInfo_.clear();
        const int connected = engine_.Connect(settings_);
        EXPECT_EQ(connected, c.error == FTP_OK ? 1 : 0) << c.addresses[0];
        EXPECT_EQ(engine_.Error(), c.error) << c.addresses[0];
        // RESOLVING names the host, RESOLVED each address tried, in order,
        // up to the one that answered.
        std::vector<std::string> tried(1, name);
        for (const std::string& a : c.addresses) {
            tried.push_back(a);
            if (a == host_) break;
        }
        EXPECT_EQ(statusInfo_, tried) << c.addresses[0];
        if (connected) {
            EXPECT_TRUE(engine_.MakeDir(("d" + c.addresses[0]).c_str())) << engine_.LastReply();
            ASSERT_TRUE(engine_.Quit());
        }
        EXPECT_FALSE(engine_.SessionLost());
    }
}

// A name under .invalid never resolves, network or not.
TEST_F(Engine, ANameThatDoesNotResolve)
{
    settings_.host = "no-such-host.invalid";
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_NAME_NOT_RESOLVED);
    EXPECT_STREQ(engine_.LastReply(), "");
    EXPECT_EQ(statuses_, std::vector<unsigned long>(1, FTP_STATUS_RESOLVING));
    EXPECT_FALSE(engine_.IsOpen());
    EXPECT_FALSE(engine_.SessionLost());
}

TEST_F(Engine, LoginRefusalsKeepTheReply)
{
    std::string wrong = "wrong";
    settings_.password = wrong.c_str();
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_LOGIN_PASSWORD);
    EXPECT_EQ(engine_.LastCode(), 530);
    SetFaults("{\"refuse\": [{\"cmd\": \"USER\", \"reply\": \"530 This user is not allowed.\"}]}");
    settings_.password = password_.c_str();
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_LOGIN_USER);
    EXPECT_STREQ(engine_.LastReply(), "530 This user is not allowed.");
}

TEST_F(Engine, UnreadableOrUnendingRepliesEndWithAClearError)
{
    settings_.timeoutSeconds = 2;
    struct Case {
        const char* faults;
        unsigned long error;
        // One line without a code is followed by a NOOP, whose 200 shows the
        // connection in step: the session goes on.
        bool goesOn;
    } cases[] = {
        {"{\"greeting\": {\"bytes\": \"SSH-2.0-OpenSSH_9.2\\r\\n\"}}", FTP_ERR_PROTOCOL, false},
        {"{\"raw\": [{\"cmd\": \"MKD\", \"bytes\": \"257-more\\r\\n\", \"repeat\": 40000}]}", FTP_ERR_PROTOCOL, false},
        {"{\"raw\": [{\"cmd\": \"MKD\", \"bytes\": \"garbage\\r\\n\"}]}", FTP_ERR_PROTOCOL, true},
        {"{\"raw\": [{\"cmd\": \"MKD\", \"bytes\": \"257 \\\"/d\\\" created, but no line end\"}]}", FTP_ERR_TIMEOUT, false},
        {"{\"silent\": [{\"cmd\": \"MKD\"}]}", FTP_ERR_TIMEOUT, false},
    };
    for (const Case& c : cases) {
        SetFaults(c.faults);
        const int connected = engine_.Connect(settings_);
        if (connected) {
            EXPECT_FALSE(engine_.MakeDir("d")) << c.faults;
            EXPECT_EQ(engine_.SessionLost(), c.goesOn ? 0 : 1) << c.faults;
        }
        EXPECT_EQ(engine_.Error(), c.error) << c.faults;
        if (c.error == FTP_ERR_PROTOCOL) {
            EXPECT_STREQ(engine_.LastReply(), FTP_TEXT_PROTOCOL);
        }
        EXPECT_EQ(engine_.IsOpen(), c.goesOn ? 1 : 0) << c.faults;
        if (c.goesOn) {
            EXPECT_STREQ(engine_.UnreadReply(), "garbage");
            SetFaults("{}");
            EXPECT_TRUE(engine_.MakeDir("d")) << engine_.LastReply();
            engine_.Close();
        }
    }
}

// When the engine said it sent ABOR, by its own clock.
uint64_t g_aborSentMs;
void TimeTheAbor(void* context, FtpDebugKind kind, const char* line)
{
    if (kind == FTP_DEBUG_SENT && strncmp(line, "ABOR", 4) == 0) g_aborSentMs = NetNowMs();
    EngineFixture::OnDebug(context, kind, line);
}

// A stall ends at the Timeout setting itself, either way. From the last
// byte read (a send: the last block begun) to the ABOR, by the engine's own
// clock: at least the setting, and short of one and a half of it, where a
// wait counted twice (or a fixed 30 s) lies.
TEST_F(Engine, AStalledTransferEndsAtTimeoutAndTheSessionGoesOn)
{
    FtpHooks hooks = RecordingHooks();
    hooks.debug = &TimeTheAbor;
    struct Case {
        const char* cmd;
        unsigned seconds;
    } cases[] = {{"RETR", 2}, {"RETR", 5}, {"STOR", 2}, {"STOR", 5}};
    const std::string file = Pattern(1024 * 1024, 6);
    // Far more than the socket buffers on the way hold.
    const std::string big = Pattern(64 * 1024 * 1024, 7);
    int aborts = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.cmd) + " " + std::to_string(c.seconds);
        settings_.timeoutSeconds = c.seconds;
        Connect();
        engine_.SetHooks(hooks);
        Store("stall.bin", file, 65536);
        SetFaults(std::string("{\"stall_data\": [{\"cmd\": \"") + c.cmd + "\", \"after\": 65536}]}");
        g_aborSentMs = 0;
        uint64_t lastMoved = NetNowMs();
        if (std::string(c.cmd) == "RETR") {
            ASSERT_TRUE(engine_.BeginRetrieve("stall.bin", 0, 0, FTP_SIZE_UNKNOWN)) << engine_.LastReply();
            std::string back;
            char buf[8192];
            size_t got = 0;
            while (engine_.Read(buf, sizeof buf, &got) && got > 0) {
                back.append(buf, got);
                lastMoved = NetNowMs();
            }
            EXPECT_EQ(back.size(), 65536u) << name;
        } else {
            ASSERT_TRUE(engine_.BeginStore("stalled.bin", 0, 0)) << engine_.LastReply();
            int failed = 0;
            for (size_t pos = 0; pos < big.size() && !failed; pos += 1024 * 1024) {
                lastMoved = NetNowMs();
                failed = !engine_.Write(big.data() + pos, 1024 * 1024);
            }
            EXPECT_TRUE(failed) << name;
        }
        EXPECT_EQ(engine_.Error(), FTP_ERR_TIMEOUT) << name;
        ASSERT_NE(g_aborSentMs, 0u) << name << "\n" << RecentTrace();
        const uint64_t quiet = g_aborSentMs - lastMoved;
        EXPECT_GE(quiet, c.seconds * 1000u) << name;
        EXPECT_LT(quiet, c.seconds * 1500u) << name;
        SetFaults("{}");
        // The ABOR was answered: the session is in step.
        EXPECT_TRUE(engine_.IsOpen()) << name;
        EXPECT_EQ(CountCommands("ABOR"), ++aborts);
        std::string back;
        ASSERT_TRUE(Retrieve("stall.bin", 65536, &back)) << name << " " << engine_.LastReply();
        EXPECT_TRUE(back == file) << name;
        ASSERT_TRUE(engine_.Quit());
    }
}

// The server's words during a stalled transfer, its data connection left
// open: the transfer ends on them, long before the Timeout.
TEST_F(Engine, TheServersWordsEndAStalledTransfer)
{
    settings_.timeoutSeconds = 20;
    struct Case {
        const char* cmd;
        const char* then;
        const char* reply;       // NULL: the control connection closes without a word
        unsigned long error;     // FTP_OK: lost (12030 or 12031, whichever end is seen first)
        bool goesOn;
    } cases[] = {
        {"RETR", "\"reply\": \"426 Data connection timed out.\"", "426 Data connection timed out.", FTP_ERR_EXTENDED, true},
        {"STOR", "\"reply\": \"452 Disk full.\"", "452 Disk full.", FTP_ERR_EXTENDED, true},
        {"RETR", "\"reply\": \"421 Timeout.\", \"hangup\": true", "421 Timeout.", FTP_ERR_EXTENDED, false},
        {"STOR", "\"hangup\": true", NULL, FTP_OK, false},
    };
    const std::string data = Pattern(8 * 1024 * 1024, 3);
    for (const Case& c : cases) {
        Connect();
        if (std::string(c.cmd) == "RETR") Store("w.bin", data.substr(0, 1024 * 1024), 65536);
        SetFaults(std::string("{\"stall_data\": [{\"cmd\": \"") + c.cmd + "\", \"after\": 65536, " + c.then + "}]}");
        const uint64_t start = NetNowMs();
        int failed = 0;
        if (std::string(c.cmd) == "RETR") {
            std::string back;
            failed = !Retrieve("w.bin", 8192, &back);
        } else {
            ASSERT_TRUE(engine_.BeginStore("w2.bin", 0, 0));
            for (size_t pos = 0; pos < data.size() && !failed; pos += 65536) {
                failed = !engine_.Write(data.data() + pos, 65536);
            }
        }
        EXPECT_TRUE(failed) << c.then;
        EXPECT_LT(NetNowMs() - start, 10000u) << c.then;
        if (c.error == FTP_OK) {
            EXPECT_TRUE(engine_.Error() == FTP_ERR_ABORTED || engine_.Error() == FTP_ERR_RESET) << engine_.Error();
            EXPECT_TRUE(engine_.SessionLost());
        } else {
            EXPECT_EQ(engine_.Error(), c.error) << c.then << "\n" << RecentTrace();
        }
        if (c.reply) {
            EXPECT_STREQ(engine_.LastReply(), c.reply);
        }
        EXPECT_FALSE(engine_.InTransfer());
        SetFaults("{}");
        if (c.goesOn) {
            EXPECT_TRUE(engine_.MakeDir("after")) << c.then << " " << engine_.LastReply();
            EXPECT_TRUE(engine_.RemoveDir("after"));
        } else {
            EXPECT_FALSE(engine_.MakeDir("after")) << c.then;
            EXPECT_FALSE(engine_.IsOpen()) << c.then;
        }
        engine_.Quit();
    }
}

// Every kind of Cancel, one after the other on one server: each ends in
// step, and none leaves anything behind for the transfers that follow.
TEST_F(Engine, CancelsOfEveryKindLeaveTheSessionInStep)
{
    Connect();
    const std::string file = Pattern(4 * 1024 * 1024, 8);
    Store("c.bin", file, 65536);
    // A receive whose data stop: only Cancel can end the wait early.
    SetFaults("{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 131072}]}");
    cancelAfter_ = 131072;
    std::string back;
    EXPECT_FALSE(Retrieve("c.bin", 8192, &back));
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    EXPECT_TRUE(engine_.IsOpen());
    // A send the server stops taking in; then one cancelled before the
    // server has taken its data connection in (its ABOR comes first).
    const char* sendFaults[] = {"{\"stall_data\": [{\"cmd\": \"STOR\", \"after\": 65536}]}",
                                "{\"late_accept\": [{\"cmd\": \"EPSV\", \"seconds\": 0.5}]}"};
    const std::string data = Pattern(64 * 1024 * 1024, 9);
    for (const char* faults : sendFaults) {
        SetFaults(faults);
        cancelAfter_ = 0;
        ASSERT_TRUE(engine_.BeginStore("c2.bin", 0, 0)) << faults;
        int failed = 0;
        for (size_t pos = 0; pos < data.size() && !failed; pos += 1024 * 1024) {
            failed = !engine_.Write(data.data() + pos, 1024 * 1024);
        }
        EXPECT_TRUE(failed) << faults;
        EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED) << faults;
        EXPECT_FALSE(engine_.InTransfer());
        ASSERT_TRUE(engine_.IsOpen()) << faults;
    }
    cancelAfter_ = FTP_SIZE_UNKNOWN;
    SetFaults("{}");
    // The caller's own Cancel between blocks of a receive that runs, well
    // past the first blocks the server sends.
    ASSERT_TRUE(engine_.BeginRetrieve("c.bin", 0, 0, FTP_SIZE_UNKNOWN));
    char buf[8192];
    size_t got = 0;
    back.clear();
    while (back.size() < 256 * 1024) {
        ASSERT_TRUE(engine_.Read(buf, sizeof buf, &got)) << engine_.Error() << "\n" << RecentTrace();
        ASSERT_GT(got, 0u);
        back.append(buf, got);
    }
    EXPECT_TRUE(back == file.substr(0, back.size()));
    EXPECT_FALSE(engine_.AbortTransfer());
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    EXPECT_EQ(CountCommands("ABOR"), 4);
    ASSERT_TRUE(engine_.IsOpen());
    ASSERT_TRUE(Retrieve("c.bin", 65536, &back)) << engine_.Error() << " " << engine_.LastReply() << "\n"
                                                  << RecentTrace();
    EXPECT_TRUE(back == file);
}

// A server that answers the ABOR of a cut download with one line of code
// 150 and nothing more (pure-ftpd does at times): a NOOP finds the session
// in step at once, well before the Timeout; when the NOOP goes unanswered
// too, the session ends at the Timeout.
TEST_F(Engine, AnAborAnsweredWithAPreliminaryLineOnlyEndsInStep)
{
    settings_.timeoutSeconds = 3;
    struct Case {
        const char* faults;
        bool inStep;
    } cases[] = {
        {"{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}], \"abor_reply\": [{\"cmd\": \"ABOR\"}]}", true},
        {"{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}], \"abor_reply\": [{\"cmd\": \"ABOR\"}], "
         "\"silent\": [{\"cmd\": \"NOOP\"}]}", false},
    };
    for (const Case& c : cases) {
        Connect();
        Store("p.bin", Pattern(1024 * 1024, 5), 65536);
        SetFaults(c.faults);
        cancelAfter_ = 65536;
        std::string back;
        const uint64_t start = NetNowMs();
        EXPECT_FALSE(Retrieve("p.bin", 8192, &back));
        const uint64_t took = NetNowMs() - start;
        EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED) << c.faults;
        EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "NOOP")) << c.faults;
        EXPECT_EQ(engine_.IsOpen(), c.inStep ? 1 : 0) << c.faults << "\n" << RecentTrace();
        EXPECT_EQ(engine_.SessionLost(), c.inStep ? 0 : 1) << c.faults;
        if (c.inStep) {
            EXPECT_LT(took, 1000u) << RecentTrace();
            cancelAfter_ = FTP_SIZE_UNKNOWN;
            SetFaults("{}");
            ASSERT_TRUE(engine_.MakeDir("after")) << engine_.LastReply();
            ASSERT_TRUE(Retrieve("p.bin", 65536, &back)) << engine_.LastReply() << "\n" << RecentTrace();
            EXPECT_TRUE(back == Pattern(1024 * 1024, 5));
            ASSERT_TRUE(engine_.Quit());
        } else {
            EXPECT_GE(took, 3000u);
        }
        cancelAfter_ = FTP_SIZE_UNKNOWN;
        SetFaults("{}");
    }
}

TEST_F(Engine, AnAborLeftUnansweredEndsTheSession)
{
    settings_.timeoutSeconds = 2;
    Connect();
    Store("u.bin", Pattern(1024 * 1024, 3), 65536);
    SetFaults("{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}], \"silent\": [{\"cmd\": \"ABOR\"}]}");
    cancelAfter_ = 65536;
    std::string back;
    EXPECT_FALSE(Retrieve("u.bin", 8192, &back));
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    EXPECT_TRUE(engine_.SessionLost());
    EXPECT_FALSE(engine_.IsOpen());
}

// A Cancel in the wait for a send's final reply sends ABOR too; a server
// that answers nothing is given up at once by a second Cancel (the givenUp
// hook), not after the Timeout.
int g_aborting;
void OnAborting(void*) { ++g_aborting; }
int GivenUpOnceAborting(void*) { return g_aborting > 0; }

TEST_F(Engine, ASecondCancelGivesUpTheWaitForTheAbortsAnswer)
{
    settings_.timeoutSeconds = 30;
    Connect();
    FtpHooks hooks = RecordingHooks();
    hooks.aborting = &OnAborting;
    hooks.givenUp = &GivenUpOnceAborting;
    engine_.SetHooks(hooks);
    g_aborting = 0;
    SetFaults("{\"no_final_reply\": [{\"cmd\": \"STOR\", \"then\": \"silence\"}], \"silent\": [{\"cmd\": \"ABOR\"}]}");
    ASSERT_TRUE(engine_.BeginStore("f.bin", 0, 0)) << engine_.LastReply();
    const std::string data = Pattern(5000, 9);
    ASSERT_TRUE(engine_.Write(data.data(), data.size()));
    cancelAfter_ = 0;
    const uint64_t start = NetNowMs();
    EXPECT_FALSE(engine_.EndTransfer());
    EXPECT_LT(NetNowMs() - start, 10000u);
    EXPECT_EQ(g_aborting, 1);
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    EXPECT_TRUE(engine_.SessionLost());
    EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "ABOR"));
}

// A list of small files: each costs its EPSV and its STOR, nothing more
// (no TYPE again, no other command in between).
TEST_F(Engine, ManySmallFilesCostTwoCommandsEach)
{
    Connect();
    const size_t before = ServerCommands().size();
    for (int i = 0; i < 20; ++i) {
        const std::string name = "small" + std::to_string(i) + ".txt";
        Store(name, Pattern(100 + 300 * (size_t)i, (unsigned)i), 1024);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(ReadFile(ServerPath(name)) == Pattern(100 + 300 * (size_t)i, (unsigned)i)) << name;
    }
    const std::vector<Command> all = ServerCommands();
    ASSERT_EQ(all.size() - before, 40u);
    for (size_t i = before; i < all.size(); i += 2) {
        EXPECT_EQ(all[i].cmd, "EPSV");
        EXPECT_EQ(all[i + 1].cmd, "STOR");
    }
}

// The verbs the server got since `from`, in order.
std::vector<std::string> VerbsSince(size_t from)
{
    const std::vector<Command> all = ServerCommands();
    std::vector<std::string> verbs;
    for (size_t i = from; i < all.size(); ++i) verbs.push_back(all[i].cmd);
    return verbs;
}

TEST_F(Engine, ARenameCarriesTheNextPassivePortAndTheRepliesStayInStep)
{
    Connect();
    Store("a.part", "first", 1024);
    ASSERT_FALSE(HasFatalFailure());
    size_t mark = ServerCommands().size();
    // The EPSV written with the rename serves the next transfer.
    ASSERT_TRUE(engine_.Rename("a.part", "a", 1)) << engine_.LastReply();
    EXPECT_EQ(ReadFile(ServerPath("a")), "first");
    Store("b.part", "second", 1024);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(VerbsSince(mark), (std::vector<std::string>{"RNFR", "RNTO", "EPSV", "STOR"}));
    EXPECT_EQ(ReadFile(ServerPath("b.part")), "second");

    // Another command first: the early EPSV's reply is not taken for its
    // own, and the next transfer asks again.
    mark = ServerCommands().size();
    ASSERT_TRUE(engine_.Rename("b.part", "b", 1)) << engine_.LastReply();
    ASSERT_TRUE(engine_.MakeDir("d")) << engine_.LastReply();
    EXPECT_EQ(engine_.LastCode(), 257);
    uint64_t size = 0;
    ASSERT_TRUE(engine_.Size("b", &size)) << engine_.LastReply();
    EXPECT_EQ(size, 6u);
    Store("c", "third", 1024);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(VerbsSince(mark),
              (std::vector<std::string>{"RNFR", "RNTO", "EPSV", "MKD", "SIZE", "EPSV", "STOR"}));

    // A refused RNFR is the reply reported, not the RNTO's refusal after it.
    ASSERT_FALSE(engine_.Rename("missing", "x", 1));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_EQ(engine_.LastCode(), 550) << engine_.LastReply();
    ASSERT_TRUE(engine_.Size("c", &size)) << engine_.LastReply();
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(engine_.Quit());
}

TEST_F(Engine, HooksSeeStatusesAndDebugLinesWithoutThePassword)
{
    Connect();
    ASSERT_TRUE(engine_.MakeDir("x"));
    ASSERT_TRUE(engine_.Quit());
    const unsigned long expected[] = {FTP_STATUS_RESOLVING, FTP_STATUS_RESOLVED, FTP_STATUS_CONNECTING,
                                      FTP_STATUS_CONNECTED, FTP_STATUS_SENDING, FTP_STATUS_SENT};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        ASSERT_LT(i, statuses_.size());
        EXPECT_EQ(statuses_[i], expected[i]) << i;
    }
    ASSERT_GE(statuses_.size(), 2u);
    EXPECT_EQ(statuses_[statuses_.size() - 2], (unsigned long)FTP_STATUS_CLOSING);
    EXPECT_EQ(statuses_.back(), (unsigned long)FTP_STATUS_CLOSED);
    ASSERT_GE(statusInfo_.size(), 2u);
    EXPECT_EQ(statusInfo_[0], host_);
    EXPECT_EQ(statusInfo_[1], host_);
    EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "PASS ****"));
    EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "USER " + user_));
    EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "MKD x"));
    EXPECT_TRUE(Saw(FTP_DEBUG_GOT, "220 test server ready."));
    EXPECT_TRUE(Saw(FTP_DEBUG_GOT, " EPSV"));   // FEAT's inner lines each on their own
    for (const std::string& line : debug_) {
        EXPECT_EQ(line.find(password_), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST_F(EngineV6, SendAndReceiveOverIpv6WithEpsvAndEprt)
{
    Connect();
    RoundTrips(this, engine_, 1);
    EXPECT_EQ(CountCommands("PASV"), 0);
    ASSERT_TRUE(engine_.Quit());
    settings_.passive = 0;
    Connect();
    const std::string data = Pattern(300000, 11);
    Store("v6.bin", data, 65536);
    std::string back;
    ASSERT_TRUE(Retrieve("v6.bin", 65536, &back)) << engine_.LastReply();
    EXPECT_TRUE(back == data);
    int eprt6 = 0;
    for (const Command& c : ServerCommands()) eprt6 += c.cmd == "EPRT" && c.arg.compare(0, 7, "|2|::1|") == 0;
    EXPECT_EQ(eprt6, 2);
}

TEST_F(EngineVsftpd, SendReceiveDirectoriesAndCancel)
{
    Connect();
    RoundTrips(this, engine_, 0);
    ASSERT_TRUE(engine_.MakeDir("lock.lck"));
    EXPECT_FALSE(engine_.MakeDir("lock.lck"));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    EXPECT_EQ(engine_.LastCode(), 550);
    ASSERT_TRUE(engine_.RemoveDir("lock.lck"));
    ASSERT_TRUE(engine_.StoreFromMemory("latest.num", "00000041", 8, 1));
    char buf[16];
    size_t got = 0;
    ASSERT_TRUE(engine_.RetrieveToMemory("latest.num", buf, sizeof buf, &got, 1));
    EXPECT_EQ(std::string(buf, got), "00000041");
    int exists = -1;
    ASSERT_TRUE(engine_.NameExists("latest.num", &exists));
    EXPECT_EQ(exists, 1);
    ASSERT_TRUE(engine_.NameExists("nothing.here", &exists));
    EXPECT_EQ(exists, 0);
    // Cancel of a running receive: vsftpd answers the transfer and the ABOR.
    ASSERT_TRUE(engine_.BeginRetrieve("file5242887.bin", 0, 0, FTP_SIZE_UNKNOWN));
    char block[4096];
    ASSERT_TRUE(engine_.Read(block, sizeof block, &got));
    EXPECT_FALSE(engine_.AbortTransfer());
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    ASSERT_TRUE(engine_.IsOpen());
    std::string back;
    ASSERT_TRUE(Retrieve("file1000.bin", 1024, &back)) << engine_.LastReply();
    EXPECT_EQ(back.size(), 1000u);
    // Active mode.
    ASSERT_TRUE(engine_.Quit());
    settings_.passive = 0;
    Connect();
    Store("active.bin", Pattern(100000, 2), 8192);
    ASSERT_TRUE(Retrieve("active.bin", 8192, &back)) << engine_.LastReply();
    EXPECT_TRUE(back == Pattern(100000, 2));
}

// pure-ftpd's answers to the ABOR of a cancelled receive depend on where
// the Cancel finds it: in its transfer ("426 ABORT", "226-Transfer
// aborted"), or after it has seen the reset (a line of code 150 with its
// figures, then "226 Since you see this ABOR must've succeeded"), and at
// times the 150 line alone. Each Cancel ends in step within a second.
TEST_F(EnginePureftpd, CancelOfAReceiveEndsInStepWithinASecond)
{
    Connect();
    // Its transfers are paced: this takes a few seconds each way.
    const std::string data = Pattern(400000, 4);
    Store("big.bin", data, 65536);
    const unsigned readForMs[] = {0, 700};
    for (unsigned readFor : readForMs) {
        ASSERT_TRUE(engine_.BeginRetrieve("big.bin", 0, 0, data.size())) << engine_.LastReply();
        char block[4096];
        size_t got = 0;
        const uint64_t begun = NetNowMs();
        do {
            ASSERT_TRUE(engine_.Read(block, sizeof block, &got));
            ASSERT_GT(got, 0u);
        } while (NetNowMs() - begun < readFor);
        const uint64_t start = NetNowMs();
        EXPECT_FALSE(engine_.AbortTransfer());
        EXPECT_LT(NetNowMs() - start, 1000u) << readFor << "\n" << RecentTrace();
        EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
        ASSERT_TRUE(engine_.IsOpen()) << readFor << "\n" << RecentTrace();
    }
    ASSERT_TRUE(engine_.MakeDir("after")) << engine_.LastReply() << "\n" << RecentTrace();
    uint64_t size = 0;
    ASSERT_TRUE(engine_.Size("big.bin", &size));
    EXPECT_EQ(size, (uint64_t)data.size());
}

TEST_F(EngineProxy, SendAndReceiveThroughTheTunnel)
{
    Connect();
    const std::string data = Pattern(2 * 1024 * 1024 + 5, 12);
    Store("proxied.bin", data, 65536);
    EXPECT_TRUE(ReadFile(ServerPath("proxied.bin")) == data);
    std::string back;
    ASSERT_TRUE(Retrieve("proxied.bin", 65536, &back)) << engine_.LastReply();
    EXPECT_TRUE(back == data);
    EXPECT_TRUE(Saw(FTP_DEBUG_SENT, "CONNECT " + host_ + ":21"));
    // The proxy was resolved and connected to, never the server itself.
    EXPECT_EQ(statusInfo_[0], proxyHost_);
    // Active mode cannot go through it: refused before anything moves.
    ASSERT_TRUE(engine_.Quit());
    settings_.passive = 0;
    statuses_.clear();
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_ACTIVE_VIA_PROXY);
    EXPECT_STREQ(engine_.LastReply(), FTP_TEXT_ACTIVE_PROXY);
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(EngineProxyRefused, TheProxysRefusalIsQuotedAndNamesIt)
{
    EXPECT_FALSE(engine_.Connect(settings_));
    EXPECT_EQ(engine_.Error(), FTP_ERR_EXTENDED);
    const std::string reply = engine_.LastReply();
    EXPECT_NE(reply.find("403"), std::string::npos) << reply;
    EXPECT_NE(reply.find(proxyHost_ + ":" + (proxyPort_.empty() ? "8080" : proxyPort_)), std::string::npos)
        << reply;
    EXPECT_FALSE(engine_.IsOpen());
}

// Over 4 GiB both ways: the counts are 64-bit. The data are zeros (a sparse
// file on the server) and the receive keeps none of it.
TEST_F(EngineLoad, SendAndReceiveOver4GiB)
{
    const uint64_t size = 4ull * 1024 * 1024 * 1024 + 12345;
    Connect();
    std::vector<char> zeros(1024 * 1024, 0);
    ASSERT_TRUE(engine_.BeginStore("huge.bin", 0, 0));
    for (uint64_t done = 0; done < size;) {
        const size_t n = size - done < zeros.size() ? (size_t)(size - done) : zeros.size();
        ASSERT_TRUE(engine_.Write(&zeros[0], n)) << engine_.LastReply();
        done += n;
    }
    ASSERT_TRUE(engine_.EndTransfer()) << engine_.LastReply();
    EXPECT_EQ(engine_.Moved(), size);
    uint64_t remote = 0;
    ASSERT_TRUE(engine_.Size("huge.bin", &remote));
    EXPECT_EQ(remote, size);
    ASSERT_TRUE(engine_.BeginRetrieve("huge.bin", 0, 0, remote));
    size_t got = 0;
    uint64_t nonZero = 0;
    do {
        ASSERT_TRUE(engine_.Read(&zeros[0], zeros.size(), &got));
        for (size_t i = 0; i < got; i += 4096) nonZero += zeros[i] != 0;
    } while (got);
    ASSERT_TRUE(engine_.EndTransfer()) << engine_.LastReply();
    EXPECT_EQ(engine_.Moved(), size);
    EXPECT_EQ(nonZero, 0u);
}

} // namespace
