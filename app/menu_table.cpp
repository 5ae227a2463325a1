#include "menu_table.h"
#include "resources/ids.h"

namespace {

struct MenuRow {
    int entry;
    unsigned char enabled[3];   // states 0, 1, 2
};

// Exit (10101), About (10100), View log (10117) and Run again (10108) are not
// here: About is always available, and Exit, View log and Run again follow
// only the status window (states 3 and 4). The entries without a command
// (10109, 10113, 10120, 10121) are not in the program's own menu; they stay
// here for a resource library that carries them, and greying an entry that
// is not there does nothing.
const MenuRow kRows[] = {
    //  entry                   open  none  busy
    {CMD_SETTINGS,            {0,    1,    0}},
    {CMD_SEND_FILE,           {1,    0,    0}},
    {CMD_SEND_LIST,           {1,    0,    0}},
    {CMD_CONNECT,             {0,    1,    0}},
    {CMD_DISCONNECT,          {1,    0,    0}},
    {CMD_NONE_10109,          {0,    0,    0}},
    {CMD_CONNECT_SEND_FILE,   {0,    1,    0}},
    {CMD_CONNECT_SEND_LIST,   {0,    1,    0}},
    {CMD_NONE_10113,          {1,    0,    0}},
    {CMD_NONE_10120,          {0,    1,    0}},
    {CMD_NONE_10121,          {0,    1,    0}},
};
const int kRowCount = (int)(sizeof kRows / sizeof kRows[0]);

int AppendBaseState(int state, MenuAction* out, int count)
{
    for (int i = 0; i < kRowCount && count < MENU_ACTIONS_MAX; ++i) {
        out[count].entry = kRows[i].entry;
        out[count].enabled = kRows[i].enabled[state];
        ++count;
    }
    return count;
}

int Append(int entry, int enabled, MenuAction* out, int count)
{
    out[count].entry = entry;
    out[count].enabled = enabled;
    return count + 1;
}

int AppendStatusEntries(int enabled, int runAgain, MenuAction* out, int count)
{
    count = Append(CMD_EXIT, enabled, out, count);
    count = Append(CMD_VIEW_LOG, enabled, out, count);
    return Append(CMD_RUN_AGAIN, runAgain, out, count);
}

} // namespace

int MenuStateActions(int state, int sessionOpen, int runAgainAvailable,
                     MenuAction out[MENU_ACTIONS_MAX])
{
    switch (state) {
    case MENU_SESSION_OPEN:
    case MENU_NO_SESSION:
    case MENU_BUSY:
        return AppendBaseState(state, out, 0);
    case MENU_STATUS_OPENING:
        return AppendBaseState(MENU_BUSY, out, AppendStatusEntries(0, 0, out, 0));
    case MENU_STATUS_CLOSING:
        return AppendBaseState(sessionOpen ? MENU_SESSION_OPEN : MENU_NO_SESSION, out,
                               AppendStatusEntries(1, runAgainAvailable ? 1 : 0, out, 0));
    default:
        return 0;
    }
}
