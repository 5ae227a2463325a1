// The settings dialog, run modelessly from the real template and driven with
// messages, against the real profile functions.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "core/state.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "settings/settings_dialog.h"
#include "test_support.h"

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
        g_state.dialUpAvailable = 1;
        g_state.configOnly = 0;
        DiscardQuit();
    }
    void TearDown() override
    {
        if (dialog) DestroyWindow(dialog);
        DiscardQuit();
    }

    void Open()
    {
        dialog = CreateDialogParamA(g_state.resourceLibrary, RES_DLG_SETTINGS, NULL, SettingsDialogProc, 0);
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
    g_state.dialUpAvailable = 0;
    g_settings.Ras = 1;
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
// it) and the opening is repeated over it.
TEST_F(SettingsDialog, EntrySelectionIsThePrefixMatchFromTheFirstEntry)
{
    struct Case { const char* stored; int selected; const char* saved; } cases[] = {
        {"Office", 0, "Office 2"},      // a prefix of an earlier entry wins
        {"office", 0, "Office 2"},      // without regard to case
        {"Home", 2, "Home"},
        {"Elsewhere", -1, "Elsewhere"}, // not listed: nothing selected, kept
    };
    g_state.dialUpAvailable = 0;
    for (const Case& c : cases) {
        Open();
        AddEntries({"Office 2", "Office", "Home"});
        FILL(g_settings.RasConnection, c.stored);
        SendMessageA(dialog, WM_INITDIALOG, 0, 0);
        EXPECT_EQ(Selected(), c.selected) << c.stored;
        Click(IDOK);
        EXPECT_STREQ(g_settings.RasConnection, c.saved) << c.stored;
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

TEST_F(SettingsDialog, ChosenEntryLongerThanTheFieldIsCutToIt)
{
    g_state.dialUpAvailable = 0;
    Open();
    std::string longName(200, 'E');
    longName += "end";
    AddEntries({longName.c_str()});
    SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_SETCURSEL, 0, 0);
    Click(IDOK);
    EXPECT_EQ(std::string(g_settings.RasConnection), longName.substr(0, 79));
}

TEST_F(SettingsDialog, LongPasswordConfirmedUnchangedIsStoredAsItsFirst79Characters)
{
    std::string pw;
    for (int i = 0; i < 120; ++i) pw += (char)('a' + i % 26);
    FILL(g_settings.Password, pw);
    std::string dir(150, 'd');
    FILL(g_settings.BaseDir, dir);
    Open();
    EXPECT_EQ(Text(IDC_CFG_PASSWORD), pw) << "the field shows the whole password";
    Click(IDOK);
    EXPECT_EQ(std::string(g_settings.Password), pw.substr(0, 79));
    EXPECT_EQ(Key("Password"), pw.substr(0, 79));
    EXPECT_EQ(std::string(g_settings.BaseDir), dir.substr(0, 79));
}

TEST_F(SettingsDialog, FtpLockIsWrittenBackUnchanged)
{
    for (int lock : {0, 1}) {
        g_settings.FtpLock = lock;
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
    g_state.configOnly = 1;
    for (int button : {IDOK, IDCANCEL}) {
        Open();
        Click(button);
        EXPECT_EQ(TakeQuit(), 1) << button;
        DestroyWindow(dialog);
        dialog = NULL;
    }
}

} // namespace
