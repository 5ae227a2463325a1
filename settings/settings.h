// Storage of the settings record: the INI files it is read from and
// written to.
#ifndef VARNEL_SETTINGS_H
#define VARNEL_SETTINGS_H

#include <windows.h>
#include <stddef.h>

#include "../core/settings_record.h"

// What the settings file is to hold. LoadSettings fills it and g_settings
// alike; after that g_settings is the run's copy, which start-up changes
// with -H, -U and -P and the log turns Log off in after a failed open, for
// this run only. Only the settings dialog changes this record, field by
// field, for what the user changed there (ChangeTextSetting,
// ChangeFlagSetting); SaveSettings writes it.
extern Settings g_storedSettings;

// Reads "job.ini" and "jobcomm.ini" into g_settings and g_storedSettings.
// A text value longer than its field is not used: the field keeps its
// default and the key is noted for ReportSettingsFaults.
void LoadSettings();

// Writes g_storedSettings to "jobcomm.ini": all 22 keys, except a key whose
// value in the file was too long and has not been replaced ("Timeout" is
// never written). A failed write is reported with a message box naming the
// file and the system's reason, over the main window. Returns 1 when
// everything was written, 0 after such a report.
int SaveSettings();

// The user changed a field in the settings dialog: the run and the settings
// file both get the value (cut to the field), and a value of the file that
// was too long to use is replaced by it. `offset` is offsetof(Settings, X).
void ChangeTextSetting(size_t offset, const char* value);
void ChangeFlagSetting(size_t offset, int value);
// The security choice of the dialog: FtpTls 0, 1 or 2.
enum { FTP_SECURITY_PLAIN = 0, FTP_SECURITY_EXPLICIT = 1, FTP_SECURITY_IMPLICIT = 2 };
void ChangeTlsSetting(int mode);
// FtpRetries, the same way; a count outside its bounds is not taken.
void ChangeRetriesSetting(int value);

// Text values of the settings file that were too long for their fields and
// have not been replaced yet, and FtpTls or FtpPort values the program does
// not understand. The first call that finds any reports them
// (key names only, never the values) as an error with a message box, every
// later one as an error line. Returns 1 when there are none, 0 otherwise:
// a connection must not be made with such values left out.
int ReportSettingsFaults(HWND window);

#endif
