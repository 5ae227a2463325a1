// The one configuration record of the program, one field per INI key, and
// the names of the files it comes from. Portable: no platform headers.
#ifndef VARNEL_SETTINGS_RECORD_H
#define VARNEL_SETTINGS_RECORD_H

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
    // 1: a send stores under a temporary name and renames the whole file to
    // its own; 0: it stores under its own name directly.
    int FtpTempNames;
    // FTP over TLS: "FtpTls" 0 plain, 1 explicit (AUTH TLS), 2 implicit; -1
    // when the file holds another value (no connection is made with it).
    int FtpTls;
    // "FtpPort": empty for the mode's usual port (21, or 990 implicit).
    char FtpPort[8];
    // "FtpCertificate": the SHA-256 fingerprint of a server certificate the
    // user chose to trust for Host although the system's store does not.
    char FtpCertificate[100];
    // Seconds any one network call may wait for the server ("Timeout"; read
    // only: the settings dialog has no field for it and never writes it).
    int Timeout;
    // Reconnections after a lost connection before a run gives up
    // ("FtpRetries"; 0: the first lost connection fails the run).
    int FtpRetries;
};

// Default and bounds of Timeout, in seconds.
enum { TIMEOUT_DEFAULT_SECONDS = 60, TIMEOUT_MIN_SECONDS = 1, TIMEOUT_MAX_SECONDS = 3600 };
// Default and bounds of FtpRetries.
enum { RETRIES_DEFAULT = 3, RETRIES_MIN = 0, RETRIES_MAX = 99 };

extern Settings g_settings;

#define SETTINGS_FILE    "jobcomm.ini"
#define SETTINGS_SECTION "VARNEL"
#define JOBINFO_FILE     "job.ini"
#define JOBINFO_SECTION  "Info"

#endif
