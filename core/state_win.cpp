// The process-wide records and the globals of start-up.
#include "state.h"
#include "settings_record.h"

RunState g_run;
Settings g_settings;
const char* g_commandLine = "";
char g_commandString[COMMAND_STRING_SIZE];
HICON g_appIcon;
