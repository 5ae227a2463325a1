// The one configuration record of the program, one field per INI key.
// Portable: no platform headers.
#ifndef VARNEL_SETTINGS_H
#define VARNEL_SETTINGS_H

struct Settings {
    char Host[80];
    char User[80];
    char Password[160];
    char BaseDir[160];
    char RasConnection[80];
    char RasUser[80];
    char RasPassword[80];
    char ProxyHost[80];
    char ProxyPort[80];
    int Log;
    int Debug;
    int Queue;
    int FtpLock;
    int Ras;
    int Proxy;
    int AutoDisconnect;
    int FtpPassive;
};

extern Settings g_settings;

#define SETTINGS_FILE    "jobcomm.ini"
#define SETTINGS_SECTION "VARNEL"
#define JOBINFO_FILE     "job.ini"
#define JOBINFO_SECTION  "Info"

// Reads "job.ini" and "jobcomm.ini" into g_settings (Win32 profile functions).
void LoadSettings();
// Writes all 17 keys of g_settings back to "jobcomm.ini".
void SaveSettings();

#endif
