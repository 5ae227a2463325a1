// Storage of the settings record: the INI files it is read from and
// written to. Portable: no platform headers.
#ifndef VARNEL_SETTINGS_H
#define VARNEL_SETTINGS_H

#include "../core/settings_record.h"

// Reads "job.ini" and "jobcomm.ini" into g_settings (Win32 profile functions).
void LoadSettings();
// Writes all 17 keys of g_settings back to "jobcomm.ini".
void SaveSettings();

#endif
