// The FTP session against the real test server: login, failures with their
// descriptions, close, menu states, status notifications, proxy and passive.
#include "ftp_session_support.h"
#include "../../ftp/transfer.h"
#include "../../ftp/transfer_rules.h"
#include "../../ftp/inet_text.h"
#include "../../core/pump.h"
#include "dialup_support.h"
#include "ftp/session.h"
#include "dialup/dialup.h"

#include <thread>

namespace {

// The sentence a connection's failure box ends with: what to check.
std::string Advice(UINT id, const char* host = "")
{
    char text[1024];
    FormatCatalogue(text, sizeof text, id, host);
    return std::string(" ") + text;
}

using namespace ftptest;

class FtpSession : public SessionFixture {
protected:
    // Every place our side writes text to: no trace of the password allowed.
    void ExpectNoSecretShown(const std::string& secret, testsupport::BoxWatcher& boxes)
    {
        for (const std::string& l : LogLines()) EXPECT_EQ(l.find(secret), std::string::npos) << l;
        for (const std::string& s : StatusLines()) EXPECT_EQ(s.find(secret), std::string::npos) << s;
        for (const auto& b : boxes.Boxes()) EXPECT_EQ(b.text.find(secret), std::string::npos) << b.text;
    }
};

TEST_F(FtpSession, ConnectLogsInWithTheSettingsAndDisconnectCloses)
{
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(Connect(main_), 1);
    EXPECT_EQ(g_ftp.sessionOpen, 1);
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
    ASSERT_TRUE(g_ftp.Alive());
    // The connected menu state.
    EXPECT_EQ(MenuItemState(CMD_DISCONNECT), 1);
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 0);
    EXPECT_EQ(MenuItemState(CMD_SEND_FILE), 1);

    std::vector<Command> cmds = ServerCommands();
    ASSERT_EQ(Matching(cmds, "USER").size(), 1u);
    EXPECT_EQ(Matching(cmds, "USER")[0].arg, "tester");
    EXPECT_EQ(Matching(cmds, "PASS").size(), 1u);
    // The session is logged in: the server answers it.
    char dir[MAX_PATH];
    EXPECT_TRUE(g_ftp.engine.CurrentDir(dir, sizeof dir));
    EXPECT_STREQ(dir, "/");

    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Connecting...");
    EXPECT_EQ(lines[1], "Connecting to " + host_ + " as tester");
    EXPECT_EQ(lines.back(), "Connected to " + host_ + " as tester") << "a good connect says so";
    ASSERT_FALSE(StatusLines().empty());
    EXPECT_EQ(StatusLines()[0], "Connecting...");

    g_ftp.remoteDirReady = 1;
    EXPECT_EQ(Disconnect(main_), 1);
    EXPECT_EQ(g_ftp.sessionOpen, 0);
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
    EXPECT_FALSE(g_ftp.Alive());
    EXPECT_EQ(Matching(ServerCommands(), "QUIT").size(), 1u) << "the server is told goodbye";
    EXPECT_EQ(LogLines().back(), "Closing the FTP connection");
    EXPECT_TRUE(Contains(StatusLines(), "Disconnecting..."));
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
    EXPECT_EQ(MenuItemState(CMD_DISCONNECT), 0);
    EXPECT_EQ(boxes.Count(), 0u);
    ExpectNoSecretShown("secret", boxes);
}

TEST_F(FtpSession, WrongPasswordShowsTheServersReplyWithoutItsLineEnd)
{
    lstrcpyA(g_settings.Password, "Wr0ngPassw0rd");
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(Connect(main_), 0);
    EXPECT_EQ(g_ftp.sessionOpen, 0);
    EXPECT_FALSE(g_ftp.Alive());
    // The disconnected menu state.
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
    EXPECT_EQ(MenuItemState(CMD_DISCONNECT), 0);

    ASSERT_EQ(boxes.Count(), 1u);
    std::string text = boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, Catalogue(IDS_ERROR_CAPTION));
    EXPECT_EQ(text, "Connection failed: 530 Authentication failed." + Advice(IDS_ADVICE_LOGIN));
    std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(Contains(lines, Catalogue(IDS_ERROR_CAPTION) +
                                    " Connection failed: 530 Authentication failed." + Advice(IDS_ADVICE_LOGIN)));
    // No connection was made, so none is said to close.
    EXPECT_FALSE(Contains(lines, "Closing the FTP connection"));
    ExpectNoSecretShown("Wr0ngPassw0rd", boxes);
}

struct FailureCase {
    const char* host;
    UINT describedBy;     // catalogue text of the WinINet error
    const char* number;   // the error number, after the text
    UINT advice;          // what to check, as the box ends
};

TEST_F(FtpSession, UnknownHostAndRefusedConnectionAreDescribedFromTheCatalogue)
{
    const FailureCase cases[] = {
        {"no-such-host.invalid", 10151, " (12007)", IDS_ADVICE_SERVER_NAME},   // name not resolved
        {"127.1.2.3", 10173, " (12029)", IDS_ADVICE_SERVER_DOWN},              // nobody listens there
    };
    for (const FailureCase& c : cases) {
        lstrcpyA(g_settings.Host, c.host);
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(Connect(main_), 0) << c.host;
        EXPECT_EQ(g_ftp.sessionOpen, 0);
        EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
        // The watcher joins its thread on destruction: wait for the box first.
        for (int i = 0; i < 500 && boxes.Count() == 0; ++i) Sleep(10);
        ASSERT_EQ(boxes.Count(), 1u) << c.host;
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Connection failed: " + Catalogue(c.describedBy) + c.number + Advice(c.advice, c.host))
            << c.host;
    }
}

TEST_F(FtpSession, DisconnectWithoutASessionOnlyShowsTheStatusText)
{
    EXPECT_EQ(Disconnect(main_), 1);
    EXPECT_EQ(StatusLines(), std::vector<std::string>{"Disconnecting..."});
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
    EXPECT_EQ(MenuItemState(CMD_DISCONNECT), 0);
    EXPECT_EQ(CloseSession(main_), 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(FtpSession, DescriptionsOfRealFailures)
{
    testsupport::BoxWatcher boxes;
    // No reply at all yet in this process: the code decides.
    lstrcpyA(g_settings.Host, "no-such-host.invalid");
    EXPECT_EQ(OpenSession(main_), 0);
    // WinINet's codes with a text of their own, the first and the last of
    // them, and codes beside them: the catalogue's words, else the number.
    struct Coded { DWORD code; const char* text; } coded[] = {
        {12001, "No more Internet handles could be allocated. (12001)"},
        {12007, "The server name could not be resolved. (12007)"},
        {12034, "The operation needs user interaction, which is not possible here. (12034)"},
        {12000, "Error 12000"},
        {12035, "Error 12035"},
    };
    for (const Coded& c : coded) EXPECT_EQ(std::string(DescribeInternetError(c.code)), c.text);
    // Win32 and Winsock codes: the system's words, then the number.
    struct Local { DWORD code; const char* number; } locals[] = {
        {ERROR_FILE_NOT_FOUND, " (2)"}, {ERROR_ACCESS_DENIED, " (5)"},
        {ERROR_SHARING_VIOLATION, " (32)"}, {WSAECONNREFUSED, " (10061)"},
    };
    for (const Local& l : locals) {
        std::string words = DescribeFailure("C:\\out\\a.txt", l.code);
        EXPECT_EQ(words.rfind("C:\\out\\a.txt: ", 0), 0u) << words;
        ASSERT_GT(words.size(), strlen(l.number)) << words;
        EXPECT_EQ(words.substr(words.size() - strlen(l.number)), l.number) << words;
        EXPECT_EQ(words.find("Error "), std::string::npos) << words;
        EXPECT_EQ(words.find('\n'), std::string::npos) << words;
    }
    // A lost connection says so, whatever the server said last.
    std::string lost = DescribeFailure("a.txt", 12110);
    EXPECT_EQ(lost, "a.txt: " + Catalogue(IDS_CONNECTION_LOST) + " (12110)");

    // A refused directory change: the server's reply without its line end.
    lstrcpynA(g_settings.Host, host_.c_str(), sizeof g_settings.Host);
    ASSERT_EQ(OpenSession(main_), 1);
    ASSERT_FALSE(g_ftp.engine.ChangeDir("no such dir"));
    DWORD code = g_ftp.engine.Error();
    EXPECT_EQ(code, 12003u);
    std::string text = DescribeInternetError(code);
    EXPECT_EQ(text, "550 No such file or directory.");
    CloseSession(main_);

    // The FTP layer still holds that 550 when the next connect cannot even
    // resolve the name: the description must be of the new failure.
    lstrcpyA(g_settings.Host, "no-such-host.invalid");
    size_t before = boxes.Count();
    EXPECT_EQ(OpenSession(main_), 0);
    ASSERT_EQ(boxes.Count(), before + 1);
    EXPECT_EQ(boxes.Boxes().back().text, "Connection failed: " + Catalogue(10151) + " (12007)" +
                                             Advice(IDS_ADVICE_SERVER_NAME, "no-such-host.invalid"));
}

// A few notifications end to end, through the real catalogue: a text of
// its own, one with the notification's information, nothing, the number.
TEST_F(FtpSession, StatusNotificationsShowTheirCatalogueTexts)
{
    // Without Debug a notification shows on the status line only.
    OnInternetStatus(FTP_STATUS_CONNECTED, NULL);
    EXPECT_EQ(StatusLines(), std::vector<std::string>{"Connected to the server"});
    EXPECT_TRUE(LogLines().empty());

    g_settings.Debug = 1;
    // Numbers of the table the engine does not send: a reply being received,
    // a handle closing, one with no row of its own.
    const DWORD kReceivingResponse = 40, kHandleClosing = 70, kNoRow = 42;
    struct Case {
        DWORD status;
        const char* information;
        const char* shown;    // "" for nothing at all
    } cases[] = {
        {FTP_STATUS_RESOLVING, "ftp.example", "Resolving ftp.example"},
        {FTP_STATUS_RESOLVED, "192.0.2.7", "Resolved to 192.0.2.7"},
        {FTP_STATUS_CONNECTING, NULL, "Connecting to the server..."},
        {kReceivingResponse, NULL, ""},
        {kHandleClosing, NULL, "Closing the handle"},
        {kNoRow, NULL, "Unknown Status=42"},
        {0, NULL, "Unknown Status=0"},
    };
    std::vector<std::string> logged;
    for (const Case& c : cases) {
        size_t before = StatusLines().size();
        OnInternetStatus(c.status, c.information);
        if (!c.shown[0]) {
            EXPECT_EQ(StatusLines().size(), before) << c.status;
            continue;
        }
        ASSERT_EQ(StatusLines().size(), before + 1) << c.status;
        EXPECT_EQ(StatusLines().back(), c.shown) << c.status;
        logged.push_back(c.shown);
    }
    EXPECT_EQ(LogLines(), logged);

    // A long information text is cut, never overrun.
    std::string longName(5000, 'n');
    OnInternetStatus(FTP_STATUS_RESOLVING, longName.c_str());
    EXPECT_EQ(StatusLines().back().substr(0, 10), "Resolving ");
}

TEST_F(FtpSession, NotificationsOfARealConnectReachTheStatusLine)
{
    g_settings.Debug = 1;
    ASSERT_EQ(OpenSession(main_), 1);
    std::vector<std::string> lines = LogLines();
    bool connecting = false;
    for (const std::string& l : lines)
        if (l == "Connecting to the server..." || l == "Connected to the server") connecting = true;
    EXPECT_TRUE(connecting);
    for (const std::string& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    // With Debug every command and reply is a line of the log, the password
    // only as stars.
    EXPECT_TRUE(Contains(lines, "USER tester"));
    EXPECT_TRUE(Contains(lines, "PASS ****"));
    bool greeting = false;
    for (const std::string& l : lines)
        if (l.rfind("220", 0) == 0) greeting = true;
    EXPECT_TRUE(greeting);
}

// Without Debug no command or reply is logged.
TEST_F(FtpSession, CommandsAreLoggedOnlyWithDebug)
{
    ASSERT_EQ(OpenSession(main_), 1);
    for (const std::string& l : LogLines()) {
        EXPECT_NE(l.rfind("USER", 0), 0u) << l;
        EXPECT_NE(l.rfind("230", 0), 0u) << l;
    }
}

// A receive whose data connection stops moving with both connections open:
// it ends with the timeout's words; the server answered the ABOR, so the
// session goes on. One whose server then answers nothing ends the session,
// and a later call fails at once without a word to the server.
TEST_F(FtpSession, StalledReceiveEndsAtTheTimeoutAndTheDeadSessionAsksNothingMore)
{
    testsupport::BoxWatcher boxes;
    g_settings.Timeout = 2;
    g_settings.Queue = 0;      // the login directory: no job directory first
    g_settings.FtpLock = 0;
    WriteWholeFile(root_ + "\\r.bin", std::string(300000, 'r'));
    WriteWholeFile(tmp_ + "\\r.bin", "the earlier file");
    SetFaults("{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}]}");
    ASSERT_EQ(OpenSession(main_), 1);
    EXPECT_EQ(ReceiveFile(main_, (tmp_ + "\\r.bin").c_str()), 0);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text,
              "Transfer failed: r.bin: The server did not answer within 2 seconds. (12002)");
    EXPECT_EQ(ReadWholeFile(tmp_ + "\\r.bin"), "the earlier file");
    EXPECT_EQ(SessionGone(), 0);
    EXPECT_TRUE(g_ftp.engine.ChangeDir("/"));
    EXPECT_EQ(Matching(ServerCommands(), "ABOR").size(), 1u);

    SetFaults("{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}], "
              "\"silent\": [{\"cmd\": \"ABOR\"}]}");
    EXPECT_EQ(ReceiveFile(main_, (tmp_ + "\\r.bin").c_str()), 0);
    EXPECT_EQ(SessionGone(), 1);
    size_t before = ServerCommands().size();
    EXPECT_FALSE(g_ftp.engine.ChangeDir("/"));
    EXPECT_EQ(ClassifyError(g_ftp.engine.Error()), ERROR_KIND_LOST);
    EXPECT_EQ(ServerCommands().size(), before);
    CloseSession(main_);

    SetFaults("{}");
    ASSERT_EQ(OpenSession(main_), 1);
    EXPECT_EQ(SessionGone(), 0);
    EXPECT_TRUE(g_ftp.engine.ChangeDir("/"));
    CloseSession(main_);
}

// The windows are served while a call runs; a quit request among their
// messages is still there for the message loop afterwards.
TEST_F(FtpSession, QuitRequestDuringACallSurvivesIt)
{
    ASSERT_EQ(OpenSession(main_), 1);
    SetFaults("{\"delay\": [{\"cmd\": \"CWD\", \"seconds\": 0.5}]}");
    PostQuitMessage(9);
    EXPECT_TRUE(g_ftp.engine.ChangeDir("/"));
    RepostQuit();
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 9u);
        }
    EXPECT_TRUE(quit);
    SetFaults("{}");
    CloseSession(main_);
}

// The proxy line in its forms; a proxy nobody answers at fails the connect,
// naming the proxy (8080 where the settings give no port).
TEST_F(FtpSession, ProxyIsNamedInItsLineAndWhenItCannotBeReached)
{
    struct Case {
        const char* host;
        const char* port;
        const char* line;
        const char* named;
    } cases[] = {
        {"127.77.0.1", "8080", "Using proxy 127.77.0.1:8080", "proxy 127.77.0.1:8080: "},
        {"127.77.0.1", "", "Using proxy 127.77.0.1", "proxy 127.77.0.1:8080: "},
        {"127.77.0.1", "3128", "Using proxy 127.77.0.1:3128", "proxy 127.77.0.1:3128: "},
    };
    g_settings.Proxy = 1;
    g_settings.FtpPassive = 1;
    for (const Case& c : cases) {
        testsupport::BoxWatcher boxes;
        lstrcpyA(g_settings.ProxyHost, c.host);
        lstrcpyA(g_settings.ProxyPort, c.port);
        size_t before = ServerCommands().size();
        EXPECT_EQ(OpenSession(main_), 0) << c.line;
        EXPECT_TRUE(Contains(LogLines(), c.line)) << c.line;
        for (int i = 0; i < 500 && boxes.Count() == 0; ++i) Sleep(10);
        ASSERT_EQ(boxes.Count(), 1u) << c.line;
        EXPECT_EQ(boxes.Boxes()[0].text, std::string("Connection failed: ") + c.named + Catalogue(10173) +
                                             " (12029)" + Advice(IDS_ADVICE_PROXY));
        EXPECT_EQ(ServerCommands().size(), before) << "the server is never reached directly";
        CloseSession(main_);
    }
}

// Active mode cannot go through a proxy: refused before anything moves.
TEST_F(FtpSession, ActiveModeThroughAProxyIsRefusedWithTheWayOut)
{
    testsupport::BoxWatcher boxes;
    g_settings.Proxy = 1;
    g_settings.FtpPassive = 0;
    lstrcpyA(g_settings.ProxyHost, "127.77.0.1");
    size_t before = ServerCommands().size();
    EXPECT_EQ(OpenSession(main_), 0);
    for (int i = 0; i < 500 && boxes.Count() == 0; ++i) Sleep(10);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Connection failed: " + Catalogue(IDS_ACTIVE_VIA_PROXY));
    EXPECT_EQ(ServerCommands().size(), before);
}

TEST_F(FtpSession, PassiveFlagReachesTheDataConnections)
{
    for (int passive = 0; passive <= 1; ++passive) {
        g_settings.FtpPassive = passive;
        size_t before = ServerCommands().size();
        ASSERT_EQ(OpenSession(main_), 1);
        std::string local = tmp_ + "\\up.txt";
        WriteWholeFile(local, "data");
        ASSERT_EQ(PutWithProgress(local.c_str(), "up.txt"), 1);
        CloseSession(main_);
        std::vector<Command> all = ServerCommands();
        std::vector<Command> mine(all.begin() + before, all.end());
        size_t pasv = Matching(mine, "PASV").size() + Matching(mine, "EPSV").size();
        size_t port = Matching(mine, "PORT").size() + Matching(mine, "EPRT").size();
        if (passive) {
            EXPECT_GE(pasv, 1u);
            EXPECT_EQ(port, 0u);
        } else {
            EXPECT_EQ(pasv, 0u);
            EXPECT_GE(port, 1u);
        }
    }
}

// ------------------------------------------------------------ dial-up

class FtpSessionDialUp : public FtpSession {
protected:
    void SetUp() override
    {
        FtpSession::SetUp();
        ASSERT_TRUE(sim_.Loaded());
        g_dialUp.available = 1;     // as start-up does once the library is bound
        g_settings.Ras = 1;
        lstrcpyA(g_settings.RasConnection, "Office");
        lstrcpyA(g_settings.RasUser, "bob");
        lstrcpyA(g_settings.RasPassword, "ras-s3cret");
    }
    dialtest::SimDialUp sim_;
};

TEST_F(FtpSessionDialUp, ActiveLineIsUsedAndNeverHungUp)
{
    sim_.Script("active Office\n");
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(Connect(main_), 1);
    EXPECT_EQ(g_dialUp.dialedHere, 0);
    EXPECT_TRUE(Contains(LogLines(), "Dial-up connection Office is already up"));
    EXPECT_TRUE(Contains(StatusLines(), "Dial-up connection Office is already up"));
    EXPECT_TRUE(sim_.Calls("RasDialA").empty());
    EXPECT_EQ(Disconnect(main_), 1);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(sim_.Calls("RasHangUpA").empty());
}

TEST_F(FtpSessionDialUp, LineDialledHereIsHungUpAsTheUserSays)
{
    struct Case {
        int autoDisconnect;
        int unattended;
        int answer;
        bool asked;
        bool hungUp;
    } cases[] = {
        {0, 0, IDYES, true, true},
        {0, 0, IDNO, true, false},
        {1, 0, IDNO, false, true},
        // Nobody to ask in an unattended run: the line is not left up.
        {0, 1, IDNO, false, true},
    };
    sim_.Script("dial 0x2000\nnext\ndial 0x2000\nnext\ndial 0x2000\nnext\ndial 0x2000\n");
    size_t hangUps = 0;
    for (const Case& c : cases) {
        g_settings.AutoDisconnect = c.autoDisconnect;
        g_run.unattended = c.unattended;
        testsupport::BoxWatcher boxes(c.answer);
        ASSERT_EQ(Connect(main_), 1) << c.autoDisconnect << c.answer;
        EXPECT_EQ(g_dialUp.dialedHere, 1);
        EXPECT_EQ(g_dialUp.attempts, 1u);
        EXPECT_EQ(Disconnect(main_), 1);
        ASSERT_EQ(boxes.Count(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(boxes.Boxes()[0].caption, "");
            EXPECT_EQ(boxes.Boxes()[0].text, "Hang up the dial-up connection Office?");
        }
        if (c.hungUp) ++hangUps;
        EXPECT_EQ(sim_.Calls("RasHangUpA").size(), hangUps);
        EXPECT_EQ(Contains(LogLines(), "Hanging up Office"), hangUps > 0);
        // Still marked after the close; only the next dial-up step clears it.
        EXPECT_EQ(g_dialUp.dialedHere, 1);
    }
    g_run.unattended = 0;
    EXPECT_EQ(sim_.Calls("RasDialA").size(), 4u);
    for (const std::string& l : LogLines()) EXPECT_EQ(l.find("ras-s3cret"), std::string::npos) << l;
}

TEST_F(FtpSessionDialUp, FailedLoginAfterADialTakesTheHangUpPath)
{
    sim_.Script("dial 0x2000\n");
    g_settings.AutoDisconnect = 1;
    lstrcpyA(g_settings.Password, "Wr0ngPassw0rd");
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(Connect(main_), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Connection failed: 530 Authentication failed." + Advice(IDS_ADVICE_LOGIN));
    EXPECT_EQ(sim_.Calls("RasHangUpA").size(), 1u);
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
}

TEST_F(FtpSessionDialUp, RedialAfterACountdownUntilTheUserGivesUp)
{
    sim_.Script("dialfail 623\nnext\ndialfail 623\n");
    std::vector<std::string> attempts;
    std::thread user([&] {
        // First countdown: dial again at once; second: give up.
        for (int button : {IDOK, IDCANCEL}) {
            HWND d = dialtest::WaitForDialog(IDC_REDIAL_COUNTDOWN);
            if (!d) return;
            char text[128] = "";
            GetDlgItemTextA(d, IDC_REDIAL_ATTEMPTS, text, sizeof text);
            attempts.push_back(text);
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            while (IsWindow(d)) Sleep(10);
        }
    });
    EXPECT_EQ(Connect(main_), 0);
    user.join();
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(g_dialUp.attempts, 2u);
    EXPECT_EQ(g_dialUp.dialedHere, 0);
    EXPECT_EQ(sim_.Calls("RasDialA").size(), 2u);
    EXPECT_TRUE(Contains(StatusLines(), "Dialling Office failed; waiting to redial"));
    EXPECT_TRUE(Contains(LogLines(), "Dialling Office"));
    // The FTP layer was never touched.
    EXPECT_TRUE(Matching(ServerCommands(), "USER").empty());
    EXPECT_FALSE(g_ftp.Alive());
    EXPECT_EQ(MenuItemState(CMD_CONNECT), 1);
}

TEST_F(FtpSessionDialUp, WithoutTheDialUpLibraryTheStepIsSkipped)
{
    sim_.Script("dial 0x2000\n");
    g_dialUp.available = 0;
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(Connect(main_), 1);
    EXPECT_TRUE(sim_.Record().empty());
    EXPECT_EQ(Disconnect(main_), 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
