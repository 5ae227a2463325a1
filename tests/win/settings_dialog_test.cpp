// The settings dialog, run modelessly from the real template and driven with
// messages, against the real profile functions.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "core/state.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "settings/settings_dialog.h"
#include "settings/settings.h"
#include "test_support.h"
#include "dialup/dialup.h"

namespace {

std::string IniPath()
{
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    return std::string(dir) + "\\" + SETTINGS_FILE;
}

std::string Key(const char* key)
{
    char buf[512];
    GetPrivateProfileStringA(SETTINGS_SECTION, key, "<missing>", buf, sizeof buf, SETTINGS_FILE);
    return buf;
}

void Fill(char* field, size_t size, const std::string& text)
{
    lstrcpynA(field, text.c_str(), (int)size);
}
#define FILL(field, text) Fill(field, sizeof field, text)

class SettingsDialog : public ::testing::Test {
protected:
    HWND dialog = NULL;

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        DeleteFileA(IniPath().c_str());
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        ZeroMemory(&g_settings, sizeof g_settings);
        Settings& s = g_settings;
        FILL(s.Host, "ftp.example.test");
        FILL(s.User, "jobuser");
        FILL(s.Password, "pw-secret");
        FILL(s.BaseDir, "/incoming/jobs");
        FILL(s.RasConnection, "Office");
        FILL(s.RasUser, "dialer");
        FILL(s.RasPassword, "dial-pw");
        FILL(s.ProxyHost, "proxy.example.test");
        FILL(s.ProxyPort, "8021");
        s.Log = 1; s.Debug = 0; s.Queue = 1; s.FtpLock = 1;
        s.Ras = 0; s.Proxy = 1; s.AutoDisconnect = 1; s.FtpPassive = 0;
        s.FtpRetries = 3;
        g_storedSettings = s;
        g_dialUp.available = 1;
        g_run.configOnly = 0;
        DiscardQuit();
    }
    void TearDown() override
    {
        if (dialog) DestroyWindow(dialog);
        DiscardQuit();
        RemoveDirectoryA(IniPath().c_str());
    }

    void Open()
    {
        dialog = CreateDialogParamA(g_run.resourceLibrary, RES_DLG_SETTINGS, NULL, SettingsDialogProc, 0);
        ASSERT_TRUE(dialog != NULL);
    }
    // A click as the dialog manager delivers it.
    void Click(int id)
    {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    }
    std::string Text(int id)
    {
        char buf[512];
        GetDlgItemTextA(dialog, id, buf, sizeof buf);
        return buf;
    }
    int Checked(int id) { return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    void Check(int id, int on) { SendDlgItemMessageA(dialog, id, BM_SETCHECK, on, 0); }
    void AddEntries(std::initializer_list<const char*> names)
    {
        for (const char* n : names) SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_ADDSTRING, 0, (LPARAM)n);
    }
    int Selected() { return (int)SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETCURSEL, 0, 0); }

    // Exit code of a posted quit request, or -1 when none is waiting.
    static int TakeQuit()
    {
        MSG msg;
        if (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) return (int)msg.wParam;
        return -1;
    }
    static void DiscardQuit() { while (TakeQuit() != -1) {} }
};

const int kDialUpGroup[] = {IDC_CFG_RASCONN, IDC_CFG_RASUSER, IDC_CFG_RASPASSWORD, IDC_CFG_AUTODISC};
const int kProxyGroup[] = {IDC_CFG_PROXYHOST, IDC_CFG_PROXYPORT};

TEST_F(SettingsDialog, ShowsEveryFieldOfTheRecord)
{
    Open();
    struct { int id; const char* text; } texts[] = {
        {IDC_CFG_HOST, "ftp.example.test"}, {IDC_CFG_USER, "jobuser"},
        {IDC_CFG_PASSWORD, "pw-secret"},    {IDC_CFG_BASEDIR, "/incoming/jobs"},
        {IDC_CFG_RASUSER, "dialer"},        {IDC_CFG_RASPASSWORD, "dial-pw"},
        {IDC_CFG_PROXYHOST, "proxy.example.test"}, {IDC_CFG_PROXYPORT, "8021"},
    };
    for (auto& t : texts) EXPECT_EQ(Text(t.id), t.text) << "control " << t.id;
    struct { int id; int checked; } checks[] = {
        {IDC_CFG_LOG, 1}, {IDC_CFG_DEBUG, 0}, {IDC_CFG_QUEUE, 1}, {IDC_CFG_RAS, 0},
        {IDC_CFG_PROXY, 1}, {IDC_CFG_PASSIVE, 0}, {IDC_CFG_AUTODISC, 1},
    };
    for (auto& c : checks) EXPECT_EQ(Checked(c.id), c.checked) << "check box " << c.id;
    // Ras 0: the dial-up group is off; Proxy 1: the proxy group is on.
    for (int id : kDialUpGroup) EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kProxyGroup) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(IDC_CFG_RAS));
}

TEST_F(SettingsDialog, OkStoresEveryControlAndSaves)
{
    Open();
    struct { int id; const char* text; } texts[] = {
        {IDC_CFG_HOST, "127.0.0.9"}, {IDC_CFG_USER, "tester"},
        {IDC_CFG_PASSWORD, "secret"}, {IDC_CFG_BASEDIR, "base"},
        {IDC_CFG_RASUSER, "ru"},      {IDC_CFG_RASPASSWORD, "rp"},
        {IDC_CFG_PROXYHOST, "ph"},    {IDC_CFG_PROXYPORT, "21"},
    };
    for (auto& t : texts) SetDlgItemTextA(dialog, t.id, t.text);
    Check(IDC_CFG_LOG, 0); Check(IDC_CFG_DEBUG, 1); Check(IDC_CFG_QUEUE, 0);
    Check(IDC_CFG_PASSIVE, 1); Check(IDC_CFG_AUTODISC, 0);
    Click(IDC_CFG_RAS);     // 0 -> 1
    Click(IDC_CFG_PROXY);   // 1 -> 0
    Click(IDOK);

    const Settings& s = g_settings;
    EXPECT_STREQ(s.Host, "127.0.0.9");
    EXPECT_STREQ(s.User, "tester");
    EXPECT_STREQ(s.Password, "secret");
    EXPECT_STREQ(s.BaseDir, "base");
    EXPECT_STREQ(s.RasUser, "ru");
    EXPECT_STREQ(s.RasPassword, "rp");
    EXPECT_STREQ(s.ProxyHost, "ph");
    EXPECT_STREQ(s.ProxyPort, "21");
    EXPECT_EQ(s.Log, 0); EXPECT_EQ(s.Debug, 1); EXPECT_EQ(s.Queue, 0);
    EXPECT_EQ(s.FtpPassive, 1); EXPECT_EQ(s.AutoDisconnect, 0);
    EXPECT_EQ(s.Ras, 1); EXPECT_EQ(s.Proxy, 0);
    // No entry selected (none listed): the entry name is kept.
    EXPECT_STREQ(s.RasConnection, "Office");

    EXPECT_EQ(Key("Host"), "127.0.0.9");
    EXPECT_EQ(Key("Password"), "secret");
    EXPECT_EQ(Key("RasConnection"), "Office");
    EXPECT_EQ(Key("Debug"), "1");
    EXPECT_EQ(Key("Ras"), "1");
    EXPECT_EQ(Key("Proxy"), "0");
    EXPECT_EQ(TakeQuit(), -1) << "an ordinary run goes on after the dialog";
}

// The count of reconnections shows, takes two digits, and OK stores a change;
// an emptied field changes nothing.
TEST_F(SettingsDialog, RetriesShowAndStore)
{
    Open();
    EXPECT_EQ(Text(IDC_CFG_RETRIES), "3");
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_CFG_RETRIES, EM_GETLIMITTEXT, 0, 0), 2);
    SetDlgItemTextA(dialog, IDC_CFG_RETRIES, "0");
    Click(IDOK);
    EXPECT_EQ(g_settings.FtpRetries, 0);
    EXPECT_EQ(Key("FtpRetries"), "0");
    DestroyWindow(dialog);
    dialog = NULL;

    g_settings.FtpRetries = 4;
    Open();
    SetDlgItemTextA(dialog, IDC_CFG_RETRIES, "");
    Click(IDOK);
    EXPECT_EQ(g_settings.FtpRetries, 4);
}

// Each click flips the record's field at once, sets the mark and the group.
TEST_F(SettingsDialog, RasAndProxyClicksFlipFieldAndGroupAtOnce)
{
    struct Case { int box; int* field; const int* group; size_t groupSize; } cases[] = {
        {IDC_CFG_RAS, &g_settings.Ras, kDialUpGroup, 4},
        {IDC_CFG_PROXY, &g_settings.Proxy, kProxyGroup, 2},
    };
    g_settings.Proxy = 0;
    Open();
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            int expected = round == 0 ? 1 : 0;
            Click(c.box);
            EXPECT_EQ(*c.field, expected) << c.box;
            EXPECT_EQ(Checked(c.box), expected) << c.box;
            for (size_t i = 0; i < c.groupSize; ++i)
                EXPECT_EQ(Enabled(c.group[i]), expected == 1) << c.box << " group " << c.group[i];
        }
    }
}

TEST_F(SettingsDialog, WithoutDialUpTheBoxShowsRasButIsDisabledAndOkKeepsIt)
{
    g_dialUp.available = 0;
    g_settings.Ras = 1;
    g_storedSettings.Ras = 1;
    Open();
    EXPECT_EQ(Checked(IDC_CFG_RAS), 1);
    EXPECT_FALSE(Enabled(IDC_CFG_RAS));
    for (int id : kDialUpGroup) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(EnableDialUpControls(dialog), 0);
    Click(IDOK);
    EXPECT_EQ(g_settings.Ras, 1);
    EXPECT_STREQ(g_settings.RasConnection, "Office");
    EXPECT_EQ(Key("Ras"), "1");
    EXPECT_EQ(Key("RasConnection"), "Office");
}

// The list is filled by hand (dial-up off, so opening again does not refill
// it) and the opening is repeated over it. An entry of exactly the stored
// name wins over an earlier one that merely begins with it: confirming the
// dialog must not switch the line to another entry.
TEST_F(SettingsDialog, EntrySelectionIsTheExactNameElseTheFirstBeginningWithIt)
{
    struct Case { const char* stored; int selected; const char* saved; } cases[] = {
        {"Office", 1, "Office"},        // exact, though "Office 2" comes first
        {"office", 1, "office"},        // without regard to case, kept as written
        {"Off", 0, "Office 2"},         // the first that begins with it, stored on OK
        {"Home", 2, "Home"},
        {"Elsewhere", -1, "Elsewhere"}, // not listed: nothing selected, kept
    };
    g_dialUp.available = 0;
    for (const Case& c : cases) {
        Open();
        AddEntries({"Office 2", "Office", "Home"});
        FILL(g_settings.RasConnection, c.stored);
        FILL(g_storedSettings.RasConnection, c.stored);
        SendMessageA(dialog, WM_INITDIALOG, 0, 0);
        EXPECT_EQ(Selected(), c.selected) << c.stored;
        Click(IDOK);
        EXPECT_STREQ(g_settings.RasConnection, c.saved) << c.stored;
        EXPECT_EQ(Key("RasConnection"), c.saved) << c.stored;
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

TEST_F(SettingsDialog, ChosenEntryLongerThanTheFieldIsCutToIt)
{
    g_dialUp.available = 0;
    Open();
    std::string longName(200, 'E');
    longName += "end";
    AddEntries({longName.c_str()});
    SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_SETCURSEL, 0, 0);
    Click(IDOK);
    EXPECT_EQ(std::string(g_settings.RasConnection), longName.substr(0, 79));
}

// Each edit field takes no more characters than its field of the record
// holds, so what the dialog shows is what is saved.
TEST_F(SettingsDialog, EditFieldsTakeNoMoreThanTheRecordHolds)
{
    struct { int id; size_t width; } fields[] = {
        {IDC_CFG_HOST, sizeof g_settings.Host},       {IDC_CFG_USER, sizeof g_settings.User},
        {IDC_CFG_PASSWORD, sizeof g_settings.Password}, {IDC_CFG_BASEDIR, sizeof g_settings.BaseDir},
        {IDC_CFG_RASUSER, sizeof g_settings.RasUser}, {IDC_CFG_RASPASSWORD, sizeof g_settings.RasPassword},
        {IDC_CFG_PROXYHOST, sizeof g_settings.ProxyHost}, {IDC_CFG_PROXYPORT, sizeof g_settings.ProxyPort},
    };
    Open();
    for (auto& f : fields) {
        SCOPED_TRACE(f.id);
        EXPECT_EQ((size_t)SendDlgItemMessageA(dialog, f.id, EM_GETLIMITTEXT, 0, 0), f.width - 1);
        // Typing goes on past the end of the field: the rest is refused.
        SetDlgItemTextA(dialog, f.id, "");
        HWND edit = GetDlgItem(dialog, f.id);
        for (size_t i = 0; i < f.width + 20; ++i) SendMessageA(edit, WM_CHAR, 'a' + i % 26, 1);
        EXPECT_EQ(Text(f.id).size(), f.width - 1);
    }
    Click(IDOK);
    EXPECT_EQ(std::string(g_settings.Password).size(), sizeof g_settings.Password - 1);
    EXPECT_EQ(Key("Password").size(), sizeof g_settings.Password - 1);
    EXPECT_EQ(Key("BaseDir").size(), sizeof g_settings.BaseDir - 1);
}

TEST_F(SettingsDialog, FullLengthPasswordConfirmedUnchangedIsSavedWhole)
{
    std::string pw;
    for (int i = 0; i < 159; ++i) pw += (char)('a' + i % 26);
    FILL(g_settings.Password, pw);
    FILL(g_storedSettings.Password, pw);
    Open();
    EXPECT_EQ(Text(IDC_CFG_PASSWORD), pw);
    SetDlgItemTextA(dialog, IDC_CFG_HOST, "changed.test");
    Click(IDOK);
    EXPECT_EQ(std::string(g_settings.Password), pw);
    EXPECT_EQ(Key("Password"), pw);
}

// Values given for the run only (-H, -U, -P) show in the dialog, and OK
// saves a field only when the user changed it there.
TEST_F(SettingsDialog, OkSavesOnlyWhatTheUserChanged)
{
    FILL(g_storedSettings.Host, "stored.test");
    FILL(g_storedSettings.User, "stored-user");
    FILL(g_storedSettings.Password, "stored-pw");
    FILL(g_settings.Host, "run.test");
    FILL(g_settings.User, "run-user");
    FILL(g_settings.Password, "run-pw");
    g_settings.Log = 0;          // turned off for the run after a failed log open
    g_storedSettings.Log = 1;
    Open();
    EXPECT_EQ(Text(IDC_CFG_HOST), "run.test");
    EXPECT_EQ(Text(IDC_CFG_PASSWORD), "run-pw");
    SetDlgItemTextA(dialog, IDC_CFG_USER, "typed-user");
    Check(IDC_CFG_DEBUG, 1);
    Click(IDOK);
    EXPECT_EQ(Key("Host"), "stored.test");
    EXPECT_EQ(Key("Password"), "stored-pw") << "the run's password never reaches the file";
    EXPECT_EQ(Key("User"), "typed-user");
    EXPECT_EQ(Key("Log"), "1");
    EXPECT_EQ(Key("Debug"), "1");
    EXPECT_EQ(Key("ProxyHost"), "proxy.example.test");
    // The run goes on with its own values and the user's changes.
    EXPECT_STREQ(g_settings.Host, "run.test");
    EXPECT_STREQ(g_settings.Password, "run-pw");
    EXPECT_STREQ(g_settings.User, "typed-user");
    EXPECT_EQ(g_settings.Debug, 1);
}

// Typed over with the same text: the run's value is what the user confirmed.
TEST_F(SettingsDialog, RetypingTheRunValueLeavesTheFileAlone)
{
    FILL(g_storedSettings.Password, "stored-pw");
    FILL(g_settings.Password, "run-pw");
    Open();
    SetDlgItemTextA(dialog, IDC_CFG_PASSWORD, "run-pw");
    Click(IDOK);
    EXPECT_EQ(Key("Password"), "stored-pw");
}

// Ras and Proxy flip the run's record on every click; OK saves them when
// they end up other than the dialog showed them, Cancel saves neither.
TEST_F(SettingsDialog, RasAndProxyAreSavedWhenTheyEndChanged)
{
    struct Case { int rasClicks; int proxyClicks; const char* ras; const char* proxy; } cases[] = {
        {1, 0, "1", "1"}, {2, 0, "0", "1"}, {0, 1, "0", "0"}, {2, 2, "0", "1"},
    };
    for (const Case& c : cases) {
        g_settings.Ras = 0; g_settings.Proxy = 1;
        g_storedSettings.Ras = 0; g_storedSettings.Proxy = 1;
        DeleteFileA(IniPath().c_str());
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        Open();
        for (int i = 0; i < c.rasClicks; ++i) Click(IDC_CFG_RAS);
        for (int i = 0; i < c.proxyClicks; ++i) Click(IDC_CFG_PROXY);
        Click(IDOK);
        EXPECT_EQ(Key("Ras"), c.ras) << c.rasClicks << "/" << c.proxyClicks;
        EXPECT_EQ(Key("Proxy"), c.proxy) << c.rasClicks << "/" << c.proxyClicks;
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

// A settings file that cannot be written: OK reports it (the store's box)
// and a configuration run ends as a failed one.
TEST_F(SettingsDialog, FailedSaveEndsAConfigurationRunWithZero)
{
    g_run.configOnly = 1;
    ASSERT_TRUE(CreateDirectoryA(IniPath().c_str(), NULL));
    testsupport::BoxWatcher boxes;
    Open();
    SetDlgItemTextA(dialog, IDC_CFG_HOST, "changed.test");
    Click(IDOK);
    EXPECT_EQ(TakeQuit(), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(IniPath()), std::string::npos) << boxes.Boxes()[0].text;
}

TEST_F(SettingsDialog, FtpLockIsWrittenBackUnchanged)
{
    for (int lock : {0, 1}) {
        g_settings.FtpLock = lock;
        g_storedSettings.FtpLock = lock;
        Open();
        Click(IDOK);
        EXPECT_EQ(g_settings.FtpLock, lock);
        EXPECT_EQ(Key("FtpLock"), std::to_string(lock));
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

TEST_F(SettingsDialog, CancelSavesNothingAndKeepsTheRecord)
{
    Open();
    SetDlgItemTextA(dialog, IDC_CFG_HOST, "changed");
    Check(IDC_CFG_LOG, 0);
    Click(IDC_CFG_RAS);
    Click(IDC_CFG_PROXY);
    Click(IDCANCEL);
    EXPECT_EQ(GetFileAttributesA(IniPath().c_str()), INVALID_FILE_ATTRIBUTES) << "nothing is saved";
    EXPECT_STREQ(g_settings.Host, "ftp.example.test");
    EXPECT_EQ(g_settings.Log, 1);
    // The clicks flipped the record while the dialog was open; Cancel undoes them.
    EXPECT_EQ(g_settings.Ras, 0);
    EXPECT_EQ(g_settings.Proxy, 1);
    EXPECT_EQ(TakeQuit(), -1);
}

TEST_F(SettingsDialog, ConfigurationRunQuitsWithOneByEitherButton)
{
    g_run.configOnly = 1;
    for (int button : {IDOK, IDCANCEL}) {
        Open();
        Click(button);
        EXPECT_EQ(TakeQuit(), 1) << button;
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

} // namespace

// The security choice and the port: shown as the record holds them, stored
// and saved on OK only when changed; a value of FtpTls the program does not
// know checks no choice and stays as it was unless one is chosen.
TEST_F(SettingsDialog, SecurityChoiceAndPortAreShownAndSaved)
{
    struct Case { int shown; int chosen; const char* port; const char* savedTls; } cases[] = {
        {0, IDC_CFG_TLS_EXPLICIT, "", "1"},
        {1, IDC_CFG_TLS_IMPLICIT, "2990", "2"},
        {2, IDC_CFG_TLS_NONE, "21", "0"},
        {-1, 0, "", "<missing>"},
        {-1, IDC_CFG_TLS_EXPLICIT, "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown * 10000 + c.chosen);
        SetUp();
        g_settings.FtpTls = c.shown;
        g_storedSettings.FtpTls = c.shown;
        Open();
        for (int mode = 0; mode <= 2; ++mode)
            EXPECT_EQ(Checked(IDC_CFG_TLS_NONE + mode), mode == c.shown ? 1 : 0) << mode;
        EXPECT_EQ(Text(IDC_CFG_FTPPORT), "");
        if (c.chosen) {
            for (int mode = 0; mode <= 2; ++mode) Check(IDC_CFG_TLS_NONE + mode, 0);
            Check(c.chosen, 1);
        }
        SetDlgItemTextA(dialog, IDC_CFG_FTPPORT, c.port);
        Click(IDOK);
        EXPECT_EQ(Key("FtpTls"), c.savedTls);
        EXPECT_EQ(g_settings.FtpTls, c.chosen ? c.chosen - IDC_CFG_TLS_NONE : c.shown);
        EXPECT_EQ(Key("FtpPort"), c.port[0] ? c.port : "");
        EXPECT_STREQ(g_settings.FtpPort, c.port);
        DestroyWindow(dialog);
        dialog = NULL;
        TearDown();
    }
}
