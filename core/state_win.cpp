// The process-wide records and the globals of start-up.
#include "state.h"
#include "settings_record.h"

SessionState g_state;
Settings g_settings;
const char* g_commandLine = "";
char g_commandString[256];
HICON g_appIcon;
