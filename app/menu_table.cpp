#include "menu_table.h"
#include "resources/ids.h"

namespace {

enum { STATE_SESSION_OPEN = 0, STATE_NO_SESSION = 1, STATE_BUSY = 2,
       STATE_STATUS_OPENING = 3, STATE_STATUS_CLOSING = 4 };

struct MenuRow {
    int entry;
    unsigned char enabled[3];   // states 0, 1, 2
};

// Exit (10101), About (10100), View log (10117) and Run again (10108) are not
// here: About is always available, Run again belongs to the command runner,
// and Exit and View log follow only the status window (states 3 and 4).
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

int AppendStatusEntries(int enabled, MenuAction* out, int count)
{
    out[count].entry = CMD_EXIT;
    out[count].enabled = enabled;
    out[count + 1].entry = CMD_VIEW_LOG;
    out[count + 1].enabled = enabled;
    return count + 2;
}

} // namespace

int MenuStateActions(int state, int sessionOpen, MenuAction out[MENU_ACTIONS_MAX])
{
    switch (state) {
    case STATE_SESSION_OPEN:
    case STATE_NO_SESSION:
    case STATE_BUSY:
        return AppendBaseState(state, out, 0);
    case STATE_STATUS_OPENING:
        return AppendBaseState(STATE_BUSY, out, AppendStatusEntries(0, out, 0));
    case STATE_STATUS_CLOSING:
        return AppendBaseState(sessionOpen ? STATE_SESSION_OPEN : STATE_NO_SESSION, out,
                               AppendStatusEntries(1, out, 0));
    default:
        return 0;
    }
}
