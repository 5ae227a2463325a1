#include <windows.h>
#include "settings.h"
#include "../core/catalogue.h"

namespace {

struct TextKey { const char* key; char* field; int width; };
struct FlagKey { const char* key; int* field; };

void ReadText(const char* key, const char* def, char* field, int width)
{
    GetPrivateProfileStringA(SETTINGS_SECTION, key, def, field, (DWORD)width, SETTINGS_FILE);
    field[width - 1] = '\0';
}

void ReadFlag(const char* key, int def, int* field)
{
    *field = GetPrivateProfileIntA(SETTINGS_SECTION, key, def, SETTINGS_FILE) != 0 ? 1 : 0;
}

} // namespace

void LoadSettings()
{
    Settings& s = g_settings;
    char userName[80];
    char company[80];
    GetPrivateProfileStringA(JOBINFO_SECTION, "UserName", "", userName, sizeof userName, JOBINFO_FILE);
    GetPrivateProfileStringA(JOBINFO_SECTION, "Company", "", company, sizeof company, JOBINFO_FILE);
    userName[sizeof userName - 1] = '\0';
    company[sizeof company - 1] = '\0';

    char defaultPassword[sizeof s.Password];
    FormatText(defaultPassword, sizeof defaultPassword, "%s@%s", userName, company);

    ReadText("Host", "", s.Host, sizeof s.Host);
    ReadText("User", "anonymous", s.User, sizeof s.User);
    ReadText("Password", defaultPassword, s.Password, sizeof s.Password);
    ReadText("BaseDir", "", s.BaseDir, sizeof s.BaseDir);
    ReadText("RasConnection", "", s.RasConnection, sizeof s.RasConnection);
    ReadText("RasUser", "", s.RasUser, sizeof s.RasUser);
    ReadText("RasPassword", "", s.RasPassword, sizeof s.RasPassword);
    ReadText("ProxyHost", "", s.ProxyHost, sizeof s.ProxyHost);
    ReadText("ProxyPort", "", s.ProxyPort, sizeof s.ProxyPort);

    ReadFlag("Log", 0, &s.Log);
    ReadFlag("Debug", 0, &s.Debug);
    ReadFlag("Queue", 1, &s.Queue);
    ReadFlag("FtpLock", 1, &s.FtpLock);
    ReadFlag("Ras", 0, &s.Ras);
    ReadFlag("Proxy", 0, &s.Proxy);
    ReadFlag("AutoDisconnect", 0, &s.AutoDisconnect);
    ReadFlag("FtpPassive", 1, &s.FtpPassive);

    int timeout = (int)GetPrivateProfileIntA(SETTINGS_SECTION, "Timeout", TIMEOUT_DEFAULT_SECONDS,
                                             SETTINGS_FILE);
    s.Timeout = timeout >= TIMEOUT_MIN_SECONDS && timeout <= TIMEOUT_MAX_SECONDS
                    ? timeout : TIMEOUT_DEFAULT_SECONDS;
}

void SaveSettings()
{
    Settings& s = g_settings;
    const TextKey texts[] = {
        {"Host", s.Host, sizeof s.Host},
        {"User", s.User, sizeof s.User},
        {"Password", s.Password, sizeof s.Password},
        {"BaseDir", s.BaseDir, sizeof s.BaseDir},
        {"RasConnection", s.RasConnection, sizeof s.RasConnection},
        {"RasUser", s.RasUser, sizeof s.RasUser},
        {"RasPassword", s.RasPassword, sizeof s.RasPassword},
        {"ProxyHost", s.ProxyHost, sizeof s.ProxyHost},
        {"ProxyPort", s.ProxyPort, sizeof s.ProxyPort},
    };
    for (const TextKey& t : texts)
        WritePrivateProfileStringA(SETTINGS_SECTION, t.key, t.field, SETTINGS_FILE);

    const FlagKey flags[] = {
        {"Log", &s.Log}, {"Debug", &s.Debug}, {"Queue", &s.Queue},
        {"FtpLock", &s.FtpLock}, {"Ras", &s.Ras},
        {"AutoDisconnect", &s.AutoDisconnect}, {"Proxy", &s.Proxy},
        {"FtpPassive", &s.FtpPassive},
    };
    for (const FlagKey& f : flags) {
        char value[16];
        FormatText(value, sizeof value, "%d", *f.field);
        WritePrivateProfileStringA(SETTINGS_SECTION, f.key, value, SETTINGS_FILE);
    }
}
