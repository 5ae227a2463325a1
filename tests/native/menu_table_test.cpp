// The menu states as data: which entry each state enables or greys. This is
// the one table of expectations; the Windows-side test checks that
// SetMenuState puts these actions on the real menu.
#include <gtest/gtest.h>
#include <map>
#include "app/menu_table.h"
#include "resources/ids.h"

namespace {

// What the menu looks like after a state, written out entry by entry: 'E'
// enabled, 'G' greyed, '-' left as it was.
struct Expected {
    int entry;
    char state[5];   // after states 0, 1, 2, 3, 4 with sessionOpen 0
    char state4Open; // after state 4 with sessionOpen 1
};

const Expected kExpected[] = {
    //                          0    1    2    3    4   4/open
    {CMD_ABOUT,             {'-', '-', '-', '-', '-'}, '-'},
    {CMD_EXIT,              {'-', '-', '-', 'G', 'E'}, 'E'},
    {CMD_SETTINGS,          {'G', 'E', 'G', 'G', 'E'}, 'G'},
    {CMD_SEND_FILE,         {'E', 'G', 'G', 'G', 'G'}, 'E'},
    {CMD_SEND_LIST,         {'E', 'G', 'G', 'G', 'G'}, 'E'},
    {CMD_CONNECT,           {'G', 'E', 'G', 'G', 'E'}, 'G'},
    {CMD_DISCONNECT,        {'E', 'G', 'G', 'G', 'G'}, 'E'},
    // Given back in state 4 only once a failed run offered it (see Want).
    {CMD_RUN_AGAIN,         {'-', '-', '-', 'G', 'G'}, 'G'},
    {CMD_NONE_10109,        {'G', 'G', 'G', 'G', 'G'}, 'G'},
    {CMD_CONNECT_SEND_FILE, {'G', 'E', 'G', 'G', 'E'}, 'G'},
    {CMD_CONNECT_SEND_LIST, {'G', 'E', 'G', 'G', 'E'}, 'G'},
    {CMD_NONE_10113,        {'E', 'G', 'G', 'G', 'G'}, 'E'},
    {CMD_VIEW_LOG,          {'-', '-', '-', 'G', 'E'}, 'E'},
    {CMD_NONE_10120,        {'G', 'E', 'G', 'G', 'E'}, 'G'},
    {CMD_NONE_10121,        {'G', 'E', 'G', 'G', 'E'}, 'G'},
};

char Want(const Expected& e, int state, int sessionOpen, int runAgain)
{
    if (e.entry == CMD_RUN_AGAIN && state == 4 && runAgain) return 'E';
    return (state == 4 && sessionOpen) ? e.state4Open : e.state[state];
}

// The final state of each entry after applying the actions in order.
std::map<int, char> Apply(int state, int sessionOpen, int runAgain = 0)
{
    MenuAction actions[MENU_ACTIONS_MAX];
    int n = MenuStateActions(state, sessionOpen, runAgain, actions);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, MENU_ACTIONS_MAX);
    std::map<int, char> result;
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(actions[i].enabled == 0 || actions[i].enabled == 1);
        result[actions[i].entry] = actions[i].enabled ? 'E' : 'G';
    }
    return result;
}

char Find(const std::map<int, char>& m, int entry)
{
    auto it = m.find(entry);
    return it == m.end() ? '-' : it->second;
}

TEST(MenuTable, EveryEntryInEveryState)
{
    for (int runAgain = 0; runAgain <= 1; ++runAgain)
    for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
        for (int state = 0; state <= 4; ++state) {
            std::map<int, char> got = Apply(state, sessionOpen, runAgain);
            for (const Expected& e : kExpected) {
                EXPECT_EQ(Find(got, e.entry), Want(e, state, sessionOpen, runAgain))
                    << "entry " << e.entry << " state " << state << " sessionOpen " << sessionOpen
                    << " runAgain " << runAgain;
            }
            // Nothing outside the known entries is touched.
            for (const auto& kv : got) {
                bool known = false;
                for (const Expected& e : kExpected) known = known || e.entry == kv.first;
                EXPECT_TRUE(known) << "unexpected entry " << kv.first;
            }
        }
    }
}

// States 3 and 4 set Exit, View log and Run again before the session
// entries, and no entry is set twice within one state (so the order cannot
// undo a setting).
TEST(MenuTable, StatusStatesChainWithoutRepeats)
{
    for (int state = 3; state <= 4; ++state) {
        for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
            MenuAction a[MENU_ACTIONS_MAX];
            int n = MenuStateActions(state, sessionOpen, 1, a);
            ASSERT_EQ(n, MENU_ACTIONS_MAX);
            EXPECT_EQ(a[0].entry, CMD_EXIT);
            EXPECT_EQ(a[1].entry, CMD_VIEW_LOG);
            EXPECT_EQ(a[2].entry, CMD_RUN_AGAIN);
            std::map<int, int> seen;
            for (int i = 0; i < n; ++i) EXPECT_EQ(++seen[a[i].entry], 1) << a[i].entry;
        }
    }
}

TEST(MenuTable, SessionAndRunAgainFlagsMatterOnlyInStateFour)
{
    for (int state = 0; state <= 3; ++state) {
        EXPECT_EQ(Apply(state, 0), Apply(state, 1)) << "state " << state;
        EXPECT_EQ(Apply(state, 0, 0), Apply(state, 0, 1)) << "state " << state;
    }
    EXPECT_NE(Apply(4, 0), Apply(4, 1));
    EXPECT_NE(Apply(4, 0, 0), Apply(4, 0, 1));
}

TEST(MenuTable, StatesOutsideTheRangeGiveNoAction)
{
    const int states[] = {-1, 5, 6, 100, -2147483647 - 1, 2147483647};
    for (int state : states) {
        for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
            MenuAction a[MENU_ACTIONS_MAX];
            EXPECT_EQ(MenuStateActions(state, sessionOpen, 1, a), 0) << "state " << state;
        }
    }
}

} // namespace
