#include <windows.h>
#include "settings.h"
#include "tls_settings.h"
#include "../core/catalogue.h"
#include "../core/state.h"
#include "../resources/ids.h"
#include "../transcript/report.h"

Settings g_storedSettings;

namespace {

struct TextKey { const char* key; size_t offset; int width; };
struct FlagKey { const char* key; size_t offset; };

#define TEXT_KEY(name) {#name, offsetof(Settings, name), (int)sizeof(Settings::name)}
#define FLAG_KEY(name) {#name, offsetof(Settings, name)}

// In the order they are read and written.
const TextKey kTextKeys[] = {
    TEXT_KEY(Host), TEXT_KEY(User), TEXT_KEY(Password), TEXT_KEY(BaseDir),
    TEXT_KEY(RasConnection), TEXT_KEY(RasUser), TEXT_KEY(RasPassword),
    TEXT_KEY(ProxyHost), TEXT_KEY(ProxyPort),
    // Written last, after FtpTls.
    TEXT_KEY(FtpPort), TEXT_KEY(FtpCertificate),
};
const int kEarlyTextKeys = 9;
const FlagKey kReadFlags[] = {
    FLAG_KEY(Log), FLAG_KEY(Debug), FLAG_KEY(Queue), FLAG_KEY(FtpLock),
    FLAG_KEY(Ras), FLAG_KEY(Proxy), FLAG_KEY(AutoDisconnect), FLAG_KEY(FtpPassive),
    FLAG_KEY(FtpTempNames),
};
// AutoDisconnect goes before Proxy when writing: files written by earlier
// versions keep their key order.
const FlagKey kWrittenFlags[] = {
    FLAG_KEY(Log), FLAG_KEY(Debug), FLAG_KEY(Queue), FLAG_KEY(FtpLock),
    FLAG_KEY(Ras), FLAG_KEY(AutoDisconnect), FLAG_KEY(Proxy), FLAG_KEY(FtpPassive),
    FLAG_KEY(FtpTempNames),
};
const int kTextKeyCount = (int)(sizeof kTextKeys / sizeof kTextKeys[0]);

#undef TEXT_KEY
#undef FLAG_KEY

// The widest text field: values are read with one byte more than their
// field, so that a value too long for it shows.
const int kWidestField = (int)sizeof(Settings::BaseDir);
static_assert(sizeof(Settings::Password) <= sizeof(Settings::BaseDir), "BaseDir is the widest field");

// Bit i: kTextKeys[i] was too long in the file and is not replaced yet.
unsigned s_tooLong;
bool s_tooLongReported;

char* TextField(Settings& s, const TextKey& k) { return reinterpret_cast<char*>(&s) + k.offset; }
int* FlagField(Settings& s, size_t offset) { return reinterpret_cast<int*>(reinterpret_cast<char*>(&s) + offset); }

int TextKeyIndex(size_t offset)
{
    for (int i = 0; i < kTextKeyCount; ++i)
        if (kTextKeys[i].offset == offset) return i;
    return -1;
}

// Reads one text key. A value too long for the field is noted: the field
// holds it cut, for the dialog to show, but no connection is made with it
// (ReportSettingsFaults) and the file keeps the whole value.
void ReadText(int index, const char* def, Settings& s)
{
    const TextKey& k = kTextKeys[index];
    char value[kWidestField + 1];
    DWORD n = GetPrivateProfileStringA(SETTINGS_SECTION, k.key, def, value, (DWORD)k.width + 1,
                                       SETTINGS_FILE);
    value[k.width] = '\0';
    if ((int)n >= k.width) s_tooLong |= 1u << index;
    lstrcpynA(TextField(s, k), value, k.width);
}

// The full path the profile functions use for the bare file name.
void SettingsFilePath(char* out, int size)
{
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) dir[0] = '\0';
    FormatText(out, size, dir[0] ? "%s\\%s" : "%s%s", dir, SETTINGS_FILE);
}

int WriteKey(const char* key, const char* value)
{
    return WritePrivateProfileStringA(SETTINGS_SECTION, key, value, SETTINGS_FILE) ? 1 : 0;
}

void AppendKey(char* keys, int size, const char* key)
{
    int used = lstrlenA(keys);
    FormatText(keys + used, size - used, used ? ", %s" : "%s", key);
}

// A value the program could not hold stays in the file as it was.
int WriteText(Settings& s, int i)
{
    if (s_tooLong & (1u << i)) return 1;
    return WriteKey(kTextKeys[i].key, TextField(s, kTextKeys[i]));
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

    s_tooLong = 0;
    s_tooLongReported = false;
    for (int i = 0; i < kTextKeyCount; ++i) {
        const char* def = "";
        if (kTextKeys[i].offset == offsetof(Settings, User)) def = "anonymous";
        if (kTextKeys[i].offset == offsetof(Settings, Password)) def = defaultPassword;
        ReadText(i, def, s);
    }

    for (const FlagKey& f : kReadFlags) {
        int def = (f.offset == offsetof(Settings, Queue) || f.offset == offsetof(Settings, FtpLock) ||
                   f.offset == offsetof(Settings, FtpPassive) ||
                   f.offset == offsetof(Settings, FtpTempNames)) ? 1 : 0;
        *FlagField(s, f.offset) = GetPrivateProfileIntA(SETTINGS_SECTION, f.key, def, SETTINGS_FILE) != 0 ? 1 : 0;
    }

    char tls[16];
    GetPrivateProfileStringA(SETTINGS_SECTION, "FtpTls", "", tls, sizeof tls, SETTINGS_FILE);
    tls[sizeof tls - 1] = '\0';
    s.FtpTls = ParseFtpTls(tls);

    int timeout = (int)GetPrivateProfileIntA(SETTINGS_SECTION, "Timeout", TIMEOUT_DEFAULT_SECONDS,
                                             SETTINGS_FILE);
    s.Timeout = timeout >= TIMEOUT_MIN_SECONDS && timeout <= TIMEOUT_MAX_SECONDS
                    ? timeout : TIMEOUT_DEFAULT_SECONDS;
    // Read signed: a negative count is no count, and falls back as one too large does.
    int retries = (int)GetPrivateProfileIntA(SETTINGS_SECTION, "FtpRetries", RETRIES_DEFAULT, SETTINGS_FILE);
    s.FtpRetries = retries >= RETRIES_MIN && retries <= RETRIES_MAX ? retries : RETRIES_DEFAULT;
    g_storedSettings = s;
}

int SaveSettings()
{
    Settings& s = g_storedSettings;
    int ok = 1;
    for (int i = 0; i < kEarlyTextKeys && ok; ++i) ok = WriteText(s, i);
    for (const FlagKey& f : kWrittenFlags) {
        if (!ok) break;
        char value[16];
        FormatText(value, sizeof value, "%d", *FlagField(s, f.offset));
        ok = WriteKey(f.key, value);
    }
    // A value of FtpTls the program does not know stays in the file as it was.
    if (ok && s.FtpTls >= 0) {
        char value[16];
        FormatText(value, sizeof value, "%d", s.FtpTls);
        ok = WriteKey("FtpTls", value);
    }
    for (int i = kEarlyTextKeys; i < kTextKeyCount && ok; ++i) ok = WriteText(s, i);
    if (ok) {
        char value[16];
        FormatText(value, sizeof value, "%d", s.FtpRetries);
        ok = WriteKey("FtpRetries", value);
    }
    if (ok) return 1;

    DWORD error = GetLastError();
    char path[MAX_PATH + 16];
    char reason[CATALOGUE_TEXT_MAX / 2];
    SettingsFilePath(path, sizeof path);
    DescribeSystemError(error, reason, sizeof reason);
    ReportError(g_run.mainWindow, Formatted(IDS_SETTINGS_SAVE_FAIL, path, reason).c_str(), 1);
    return 0;
}

void ChangeTextSetting(size_t offset, const char* value)
{
    int i = TextKeyIndex(offset);
    if (i < 0 || !value) return;
    lstrcpynA(TextField(g_settings, kTextKeys[i]), value, kTextKeys[i].width);
    lstrcpynA(TextField(g_storedSettings, kTextKeys[i]), value, kTextKeys[i].width);
    s_tooLong &= ~(1u << i);
}

void ChangeTlsSetting(int mode)
{
    if (mode < FTP_SECURITY_PLAIN || mode > FTP_SECURITY_IMPLICIT) return;
    g_settings.FtpTls = mode;
    g_storedSettings.FtpTls = mode;
}

void ChangeRetriesSetting(int value)
{
    if (value < RETRIES_MIN || value > RETRIES_MAX) return;
    g_settings.FtpRetries = value;
    g_storedSettings.FtpRetries = value;
}

void ChangeFlagSetting(size_t offset, int value)
{
    for (const FlagKey& f : kReadFlags) {
        if (f.offset != offset) continue;
        *FlagField(g_settings, offset) = value ? 1 : 0;
        *FlagField(g_storedSettings, offset) = value ? 1 : 0;
    }
}

int ReportSettingsFaults(HWND window)
{
    // Key names only: the values may be passwords.
    char keys[256];
    char bad[64];
    keys[0] = bad[0] = '\0';
    for (int i = 0; i < kTextKeyCount; ++i) {
        if (!(s_tooLong & (1u << i))) continue;
        // A value given on the command line stands in for the file's.
        if (lstrcmpA(TextField(g_settings, kTextKeys[i]), TextField(g_storedSettings, kTextKeys[i])) != 0)
            continue;
        AppendKey(keys, sizeof keys, kTextKeys[i].key);
    }
    // Values the program does not understand: TLS is never given up for
    // plain FTP on a guess, and no port is made up.
    if (g_settings.FtpTls < 0) AppendKey(bad, sizeof bad, "FtpTls");
    if (ParseFtpPort(g_settings.FtpPort) < 0 && !(s_tooLong & (1u << TextKeyIndex(offsetof(Settings, FtpPort)))))
        AppendKey(bad, sizeof bad, "FtpPort");
    if (!keys[0] && !bad[0]) return 1;
    char path[MAX_PATH + 16];
    SettingsFilePath(path, sizeof path);
    const int box = s_tooLongReported ? 0 : 1;
    if (keys[0]) ReportError(window, Formatted(IDS_SETTINGS_TOO_LONG, path, keys).c_str(), box);
    if (bad[0]) ReportError(window, Formatted(IDS_SETTINGS_NOT_UNDERSTOOD, path, bad).c_str(), box);
    s_tooLongReported = true;
    return 0;
}
