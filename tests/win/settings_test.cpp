// Settings store through the real profile functions.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include <stddef.h>
#include "settings/settings.h"
#include "core/state.h"
#include "test_support.h"

namespace {

std::string WindowsFile(const char* name)
{
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    return std::string(dir) + "\\" + name;
}

void WriteFile(const char* name, const std::string& text)
{
    FILE* f = fopen(WindowsFile(name).c_str(), "wb");
    ASSERT_TRUE(f != nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string ReadFile(const char* name)
{
    return testsupport::ReadWholeFile(WindowsFile(name));
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileA(WindowsFile(SETTINGS_FILE).c_str());
        DeleteFileA(WindowsFile(JOBINFO_FILE).c_str());
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);  // flush the profile cache
        memset(&g_settings, 0x55, sizeof g_settings);
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
    }
    void TearDown() override
    {
        RemoveDirectoryA(WindowsFile(SETTINGS_FILE).c_str());
    }
    std::string Key(const char* key)
    {
        char buf[512];
        GetPrivateProfileStringA(SETTINGS_SECTION, key, "<missing>", buf, sizeof buf, SETTINGS_FILE);
        return buf;
    }
};

TEST_F(SettingsStore, NeitherFilePresentGivesDefaults)
{
    LoadSettings();
    const Settings& s = g_settings;
    EXPECT_STREQ(s.Host, "");
    EXPECT_STREQ(s.User, "anonymous");
    EXPECT_STREQ(s.Password, "@");
    EXPECT_STREQ(s.BaseDir, "");
    EXPECT_STREQ(s.RasConnection, "");
    EXPECT_STREQ(s.RasUser, "");
    EXPECT_STREQ(s.RasPassword, "");
    EXPECT_STREQ(s.ProxyHost, "");
    EXPECT_STREQ(s.ProxyPort, "");
    EXPECT_EQ(s.Queue, 1);
    EXPECT_EQ(s.FtpLock, 1);
    EXPECT_EQ(s.FtpPassive, 1);
    EXPECT_EQ(s.FtpTempNames, 1);
    EXPECT_EQ(s.Log, 0);
    EXPECT_EQ(s.Debug, 0);
    EXPECT_EQ(s.Ras, 0);
    EXPECT_EQ(s.Proxy, 0);
    EXPECT_EQ(s.AutoDisconnect, 0);
    EXPECT_EQ(s.FtpTls, 0) << "plain FTP, as before the key existed";
    EXPECT_STREQ(s.FtpPort, "");
    EXPECT_STREQ(s.FtpCertificate, "");
}

TEST_F(SettingsStore, DefaultPasswordComesFromJobIni)
{
    WriteFile(JOBINFO_FILE, "[Info]\r\nUserName=mary\r\nCompany=acme\r\n");
    LoadSettings();
    EXPECT_STREQ(g_settings.Password, "mary@acme");
}

TEST_F(SettingsStore, EmptyKeysAreEmptyNotDefaults)
{
    WriteFile(JOBINFO_FILE, "[Info]\r\nUserName=mary\r\nCompany=acme\r\n");
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nPassword=\r\nUser=\r\nQueue=word\r\nLog=5\r\nFtpPassive=0\r\nFtpTempNames=0\r\n");
    LoadSettings();
    EXPECT_STREQ(g_settings.Password, "");
    EXPECT_STREQ(g_settings.User, "");
    EXPECT_EQ(g_settings.Queue, 0);  // a word reads as 0, unlike a missing key
    EXPECT_EQ(g_settings.Log, 1);
    EXPECT_EQ(g_settings.FtpPassive, 0);
    EXPECT_EQ(g_settings.FtpTempNames, 0);
    SaveSettings();
    EXPECT_EQ(Key("Log"), "1");
    EXPECT_EQ(Key("FtpTempNames"), "0");
}

// A value longer than its field is not used cut: it is reported by key name
// (never by value), once with a box and then as a line, and the file keeps it.
TEST_F(SettingsStore, OverLongValueIsReportedByNameAndKeptInTheFile)
{
    struct Case { const char* key; size_t length; bool fits; } cases[] = {
        {"Host", 79, true},      {"Host", 80, false},      {"Host", 10000, false},
        {"BaseDir", 159, true},  {"BaseDir", 160, false},
        {"Password", 159, true}, {"Password", 160, false},
        {"RasPassword", 79, true}, {"RasPassword", 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.length));
        std::string value(c.length, 'v');
        value[0] = 'Q';  // a mark to look for in the report
        WriteFile(SETTINGS_FILE, "[VARNEL]\r\nUser=mine\r\n" + std::string(c.key) + "=" + value + "\r\n");
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        LoadSettings();
        testsupport::BoxWatcher boxes;
        if (c.fits) {
            EXPECT_EQ(ReportSettingsFaults(NULL), 1);
            EXPECT_EQ(Key(c.key), value);
            EXPECT_EQ(boxes.Count(), 0u);
            continue;
        }
        EXPECT_EQ(ReportSettingsFaults(NULL), 0);
        EXPECT_EQ(ReportSettingsFaults(NULL), 0) << "still refused, without a second box";
        std::vector<testsupport::SeenBox> seen = boxes.Boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].text.find(c.key), std::string::npos) << seen[0].text;
        EXPECT_NE(seen[0].text.find(WindowsFile(SETTINGS_FILE)), std::string::npos) << seen[0].text;
        EXPECT_EQ(seen[0].text.find("Qvvv"), std::string::npos) << "the value is never shown";
        // Saving writes the other keys and leaves the long value as it was.
        lstrcpyA(g_storedSettings.User, "other");
        EXPECT_EQ(SaveSettings(), 1);
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        char whole[10010];
        GetPrivateProfileStringA(SETTINGS_SECTION, c.key, "", whole, sizeof whole, SETTINGS_FILE);
        EXPECT_EQ(std::string(whole), value);
        EXPECT_EQ(Key("User"), "other");
    }
}

// A value the user enters in the dialog replaces the long one: no more
// report, and the new value is saved.
TEST_F(SettingsStore, ChangedValueReplacesTheOverLongOne)
{
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nBaseDir=" + std::string(500, 'b') + "\r\n");
    LoadSettings();
    testsupport::BoxWatcher boxes;
    ChangeTextSetting(offsetof(Settings, BaseDir), "/jobs");
    EXPECT_EQ(ReportSettingsFaults(NULL), 1);
    EXPECT_STREQ(g_settings.BaseDir, "/jobs");
    EXPECT_EQ(SaveSettings(), 1);
    EXPECT_EQ(Key("BaseDir"), "/jobs");
    EXPECT_EQ(boxes.Count(), 0u);
}

// A value given for the run (as -P does) stands in for a long one of the file.
TEST_F(SettingsStore, RunValueStandsInForTheOverLongOne)
{
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nPassword=" + std::string(300, 'p') + "\r\n");
    LoadSettings();
    testsupport::BoxWatcher boxes;
    lstrcpyA(g_settings.Password, "given");
    EXPECT_EQ(ReportSettingsFaults(NULL), 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SettingsStore, SaveIntoFileWithoutSectionWritesAllKeys)
{
    WriteFile(SETTINGS_FILE, "[Other]\r\nx=1\r\n");
    LoadSettings();
    SaveSettings();
    const char* keys[] = {"Host", "User", "Password", "BaseDir", "RasConnection", "RasUser",
                          "RasPassword", "ProxyHost", "ProxyPort", "Log", "Debug", "Queue",
                          "FtpLock", "Ras", "AutoDisconnect", "Proxy", "FtpPassive", "FtpTempNames", "FtpTls",
                          "FtpPort", "FtpCertificate"};
    for (const char* k : keys) EXPECT_NE(Key(k), "<missing>") << k;
    EXPECT_EQ(Key("User"), "anonymous");
    EXPECT_EQ(Key("Queue"), "1");
    EXPECT_EQ(Key("Proxy"), "0");
    EXPECT_EQ(Key("FtpTempNames"), "1");
    EXPECT_EQ(Key("FtpTls"), "0");
    EXPECT_EQ(Key("FtpPort"), "");
    EXPECT_EQ(Key("FtpCertificate"), "");
    EXPECT_NE(ReadFile(SETTINGS_FILE).find("[Other]"), std::string::npos);
}

// Values the run changes on its own (-H, -U, -P, Log turned off after a
// failed open) never reach the file; what the dialog changes does.
TEST_F(SettingsStore, RunValuesAreNotSavedChangedOnesAre)
{
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nHost=stored.test\r\nPassword=stored-pw\r\nLog=1\r\n");
    LoadSettings();
    lstrcpyA(g_settings.Password, "from-command-line");
    lstrcpyA(g_settings.Host, "run.test");
    g_settings.Log = 0;
    ChangeFlagSetting(offsetof(Settings, Proxy), 1);
    ChangeTextSetting(offsetof(Settings, User), "chosen");
    EXPECT_EQ(SaveSettings(), 1);
    EXPECT_EQ(Key("Password"), "stored-pw");
    EXPECT_EQ(Key("Host"), "stored.test");
    EXPECT_EQ(Key("Log"), "1");
    EXPECT_EQ(Key("Proxy"), "1");
    EXPECT_EQ(Key("User"), "chosen");
    EXPECT_EQ(g_settings.Proxy, 1) << "the run takes the change too";
    EXPECT_STREQ(g_settings.User, "chosen");
    EXPECT_STREQ(g_settings.Password, "from-command-line");
}

// Loads `file` as the settings file and saves the record again: the number
// field's value as read.
int LoadAndSave(const char* file, int Settings::*field)
{
    WriteFile(SETTINGS_FILE, file);
    WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
    LoadSettings();
    int value = g_settings.*field;
    EXPECT_EQ(SaveSettings(), 1) << file;
    return value;
}

TEST_F(SettingsStore, TimeoutIsReadButNeverWritten)
{
    struct Case { const char* file; int timeout; const char* after; } cases[] = {
        {"[VARNEL]\r\nTimeout=5\r\n", 5, "5"},
        {"[VARNEL]\r\nTimeout=0\r\n", TIMEOUT_DEFAULT_SECONDS, "0"},
        {"[VARNEL]\r\nTimeout=99999\r\n", TIMEOUT_DEFAULT_SECONDS, "99999"},
        {"[VARNEL]\r\nHost=x\r\n", TIMEOUT_DEFAULT_SECONDS, "<missing>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndSave(c.file, &Settings::Timeout), c.timeout) << c.file;
        EXPECT_EQ(Key("Timeout"), c.after) << c.file;
    }
}

// FtpRetries is read with its bounds and written back as the run holds it.
TEST_F(SettingsStore, RetriesAreReadWithinBoundsAndWritten)
{
    struct Case { const char* file; int retries; const char* after; } cases[] = {
        {"[VARNEL]\r\nFtpRetries=0\r\n", 0, "0"},
        {"[VARNEL]\r\nFtpRetries=7\r\n", 7, "7"},
        {"[VARNEL]\r\nFtpRetries=99\r\n", 99, "99"},
        {"[VARNEL]\r\nFtpRetries=100\r\n", RETRIES_DEFAULT, "3"},
        {"[VARNEL]\r\nFtpRetries=-1\r\n", RETRIES_DEFAULT, "3"},
        {"[VARNEL]\r\nHost=x\r\n", RETRIES_DEFAULT, "3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAndSave(c.file, &Settings::FtpRetries), c.retries) << c.file;
        EXPECT_EQ(Key("FtpRetries"), c.after) << c.file;
    }
    ChangeRetriesSetting(RETRIES_MAX + 1);
    EXPECT_EQ(g_settings.FtpRetries, RETRIES_DEFAULT) << "a count out of bounds is not taken";
    ChangeRetriesSetting(5);
    EXPECT_EQ(SaveSettings(), 1);
    EXPECT_EQ(Key("FtpRetries"), "5");
}

// A settings file that cannot be written: the save says so, naming the file
// and the system's reason, and reports the failure to its caller.
TEST_F(SettingsStore, FailedSaveIsReportedWithFileAndReason)
{
    LoadSettings();
    ASSERT_TRUE(CreateDirectoryA(WindowsFile(SETTINGS_FILE).c_str(), NULL));
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(SaveSettings(), 0);
    std::vector<testsupport::SeenBox> seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    const std::string& text = seen[0].text;
    std::string path = WindowsFile(SETTINGS_FILE);
    size_t at = text.find(path + ": ");
    ASSERT_NE(at, std::string::npos) << text;
    std::string reason = text.substr(at + path.size() + 2);
    EXPECT_FALSE(reason.empty()) << text;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "no line end of the system text";
}

} // namespace

// FtpTls and FtpPort: what the file may hold, what the run takes, and that
// a value the program does not understand stops the connection (by key
// name) rather than falling back to plain FTP or a made-up port.
TEST_F(SettingsStore, SecurityKeysAreReadOrRefusedByName)
{
    struct Case { const char* lines; int tls; const char* port; const char* refusedKey; } cases[] = {
        {"FtpTls=1\r\n", 1, "", nullptr},
        {"FtpTls= 2 \r\nFtpPort=2121\r\n", 2, "2121", nullptr},
        {"FtpTls=\r\n", 0, "", nullptr},
        {"FtpTls=3\r\n", -1, "", "FtpTls"},
        {"FtpTls=yes\r\n", -1, "", "FtpTls"},
        {"FtpTls=1\r\nFtpPort=0\r\n", 1, "0", "FtpPort"},
        {"FtpPort=65536\r\n", 0, "65536", "FtpPort"},
        {"FtpPort=21x\r\n", 0, "21x", "FtpPort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        WriteFile(SETTINGS_FILE, std::string("[VARNEL]\r\nUser=mine\r\n") + c.lines);
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        LoadSettings();
        EXPECT_EQ(g_settings.FtpTls, c.tls);
        EXPECT_STREQ(g_settings.FtpPort, c.port);
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(ReportSettingsFaults(NULL), c.refusedKey ? 0 : 1);
        std::vector<testsupport::SeenBox> seen = boxes.Boxes();
        if (!c.refusedKey) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].text.find(c.refusedKey), std::string::npos) << seen[0].text;
        // Saving leaves a value the program does not know as it was.
        EXPECT_EQ(SaveSettings(), 1);
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
        if (c.tls < 0) {
            EXPECT_EQ(ReadFile(SETTINGS_FILE).find("FtpTls=-1"), std::string::npos);
            EXPECT_NE(ReadFile(SETTINGS_FILE).find(c.lines), std::string::npos) << "kept as it was";
        }
    }
}

TEST_F(SettingsStore, SecurityChoicesOfTheDialogAreSaved)
{
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nFtpTls=7\r\n");
    LoadSettings();
    const char* fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    ChangeTlsSetting(FTP_SECURITY_IMPLICIT);
    ChangeTlsSetting(5);  // no such choice: nothing changes
    ChangeTextSetting(offsetof(Settings, FtpPort), "2990");
    ChangeTextSetting(offsetof(Settings, FtpCertificate), fingerprint);
    EXPECT_EQ(g_settings.FtpTls, FTP_SECURITY_IMPLICIT);
    EXPECT_EQ(ReportSettingsFaults(NULL), 1);
    EXPECT_EQ(SaveSettings(), 1);
    WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);
    EXPECT_EQ(Key("FtpTls"), "2");
    EXPECT_EQ(Key("FtpPort"), "2990");
    EXPECT_EQ(Key("FtpCertificate"), fingerprint);
    LoadSettings();
    EXPECT_EQ(g_settings.FtpTls, 2);
    EXPECT_STREQ(g_settings.FtpCertificate, fingerprint);
}
