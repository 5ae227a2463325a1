// Settings store through the real profile functions.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include "settings/settings.h"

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
    std::string out;
    FILE* f = fopen(WindowsFile(name).c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileA(WindowsFile(SETTINGS_FILE).c_str());
        DeleteFileA(WindowsFile(JOBINFO_FILE).c_str());
        WritePrivateProfileStringA(NULL, NULL, NULL, SETTINGS_FILE);  // flush the profile cache
        memset(&g_settings, 0x55, sizeof g_settings);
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
    EXPECT_EQ(s.Log, 0);
    EXPECT_EQ(s.Debug, 0);
    EXPECT_EQ(s.Ras, 0);
    EXPECT_EQ(s.Proxy, 0);
    EXPECT_EQ(s.AutoDisconnect, 0);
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
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nPassword=\r\nUser=\r\nQueue=word\r\nLog=5\r\nFtpPassive=0\r\n");
    LoadSettings();
    EXPECT_STREQ(g_settings.Password, "");
    EXPECT_STREQ(g_settings.User, "");
    EXPECT_EQ(g_settings.Queue, 0);  // a word reads as 0, unlike a missing key
    EXPECT_EQ(g_settings.Log, 1);
    EXPECT_EQ(g_settings.FtpPassive, 0);
    SaveSettings();
    EXPECT_EQ(Key("Log"), "1");
}

TEST_F(SettingsStore, OverLongValuesAreCutToWidthLessOne)
{
    std::string host(100, 'h'), base(200, 'b'), pass(10000, 'p');
    WriteFile(SETTINGS_FILE, "[VARNEL]\r\nHost=" + host + "\r\nBaseDir=" + base +
                                 "\r\nPassword=" + pass + "\r\nRasPassword=" + pass + "\r\n");
    LoadSettings();
    EXPECT_EQ(std::string(g_settings.Host), std::string(79, 'h'));
    EXPECT_EQ(std::string(g_settings.BaseDir), std::string(159, 'b'));
    EXPECT_EQ(std::string(g_settings.Password), std::string(159, 'p'));
    EXPECT_EQ(std::string(g_settings.RasPassword), std::string(79, 'p'));
    EXPECT_STREQ(g_settings.User, "anonymous");  // the neighbours are untouched
}

TEST_F(SettingsStore, SaveIntoFileWithoutSectionWritesAllKeys)
{
    WriteFile(SETTINGS_FILE, "[Other]\r\nx=1\r\n");
    LoadSettings();
    SaveSettings();
    const char* keys[] = {"Host", "User", "Password", "BaseDir", "RasConnection", "RasUser",
                          "RasPassword", "ProxyHost", "ProxyPort", "Log", "Debug", "Queue",
                          "FtpLock", "Ras", "AutoDisconnect", "Proxy", "FtpPassive"};
    for (const char* k : keys) EXPECT_NE(Key(k), "<missing>") << k;
    EXPECT_EQ(Key("User"), "anonymous");
    EXPECT_EQ(Key("Queue"), "1");
    EXPECT_EQ(Key("Proxy"), "0");
    EXPECT_NE(ReadFile(SETTINGS_FILE).find("[Other]"), std::string::npos);
}

TEST_F(SettingsStore, ValuesChangedInMemoryAreSavedLater)
{
    LoadSettings();
    lstrcpyA(g_settings.Password, "from-command-line");
    g_settings.Log = 0;
    g_settings.Proxy = 1;
    SaveSettings();
    memset(&g_settings, 0, sizeof g_settings);
    LoadSettings();
    EXPECT_STREQ(g_settings.Password, "from-command-line");
    EXPECT_EQ(g_settings.Proxy, 1);
    EXPECT_EQ(Key("Proxy"), "1");
}

} // namespace
