// The values of the FtpTls and FtpPort keys. Portable: no platform headers.
#ifndef VARNEL_TLS_SETTINGS_H
#define VARNEL_TLS_SETTINGS_H

// "0", "1" or "2" (blanks around allowed); empty or missing is 0, plain as
// before the key existed. -1 for anything else: a value the program does not
// know is never taken for plain FTP.
int ParseFtpTls(const char* text);

// Empty: 0 (the usual port of the mode); else 1..65535 in decimal. -1 for
// anything else.
long ParseFtpPort(const char* text);

#endif
