// Menu states on the real main menu of the resource library, attached to a
// hidden window as the main window carries it.
#include <gtest/gtest.h>
#include <map>
#include "test_support.h"
#include "app/menu_state.h"
#include "resources/ids.h"

namespace {

// 'E' enabled, 'G' greyed, '-' left as it was; state 4 with and without a session.
struct EntryStates {
    int entry;
    char state[4];      // states 0..3
    char closedNone;    // state 4, sessionOpen 0
    char closedOpen;    // state 4, sessionOpen 1
};

const EntryStates kEntries[] = {
    //                          0    1    2    3     4/none 4/open
    {CMD_ABOUT,             {'-', '-', '-', '-'}, '-', '-'},
    {CMD_EXIT,              {'-', '-', '-', 'G'}, 'E', 'E'},
    {CMD_SETTINGS,          {'G', 'E', 'G', 'G'}, 'E', 'G'},
    {CMD_SEND_FILE,         {'E', 'G', 'G', 'G'}, 'G', 'E'},
    {CMD_SEND_LIST,         {'E', 'G', 'G', 'G'}, 'G', 'E'},
    {CMD_CONNECT,           {'G', 'E', 'G', 'G'}, 'E', 'G'},
    {CMD_DISCONNECT,        {'E', 'G', 'G', 'G'}, 'G', 'E'},
    {CMD_RUN_AGAIN,         {'-', '-', '-', '-'}, '-', '-'},
    {CMD_NONE_10109,        {'G', 'G', 'G', 'G'}, 'G', 'G'},
    {CMD_CONNECT_SEND_FILE, {'G', 'E', 'G', 'G'}, 'E', 'G'},
    {CMD_CONNECT_SEND_LIST, {'G', 'E', 'G', 'G'}, 'E', 'G'},
    {CMD_NONE_10113,        {'E', 'G', 'G', 'G'}, 'G', 'E'},
    {CMD_VIEW_LOG,          {'-', '-', '-', 'G'}, 'E', 'E'},
    {CMD_NONE_10120,        {'G', 'E', 'G', 'G'}, 'E', 'G'},
    {CMD_NONE_10121,        {'G', 'E', 'G', 'G'}, 'E', 'G'},
};

char Expect(const EntryStates& e, int state, int sessionOpen)
{
    if (state < 4) return e.state[state];
    return sessionOpen ? e.closedOpen : e.closedNone;
}

class MenuStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        menu_ = LoadMenuA(g_state.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu_ != NULL);
        window_ = CreateWindowExA(0, "STATIC", "menu host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                  NULL, menu_, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(window_ != NULL);
        ASSERT_EQ(GetMenu(window_), menu_);
        g_state.sessionOpen = 0;
    }
    void TearDown() override
    {
        if (window_) DestroyWindow(window_);   // destroys the attached menu too
        g_state.sessionOpen = 0;
    }

    char State(int entry)
    {
        UINT s = GetMenuState(menu_, (UINT)entry, MF_BYCOMMAND);
        if (s == (UINT)-1) return '?';
        return (s & MF_GRAYED) ? 'G' : 'E';
    }
    void SetAll(char value)
    {
        for (const EntryStates& e : kEntries)
            EnableMenuItem(menu_, (UINT)e.entry, MF_BYCOMMAND | (value == 'E' ? MF_ENABLED : MF_GRAYED));
    }
    std::map<int, char> Snapshot()
    {
        std::map<int, char> m;
        for (const EntryStates& e : kEntries) m[e.entry] = State(e.entry);
        return m;
    }

    HMENU menu_ = NULL;
    HWND window_ = NULL;
};

TEST_F(MenuStates, TheMenuCarriesEveryEntry)
{
    for (const EntryStates& e : kEntries) EXPECT_NE(State(e.entry), '?') << e.entry;
}

// From an all-enabled and from an all-greyed menu, each state sets exactly its
// entries and leaves the others (About, Run again, and Exit and View log
// outside the status states) as they were.
TEST_F(MenuStates, EveryEntryAfterEachState)
{
    const char starts[] = {'E', 'G'};
    for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
        for (int state = 0; state <= 4; ++state) {
            for (char start : starts) {
                SetAll(start);
                g_state.sessionOpen = sessionOpen;
                SetMenuState(window_, state);
                for (const EntryStates& e : kEntries) {
                    char want = Expect(e, state, sessionOpen);
                    if (want == '-') want = start;
                    EXPECT_EQ(State(e.entry), want) << "entry " << e.entry << " state " << state
                        << " sessionOpen " << sessionOpen << " start " << start;
                }
            }
        }
    }
}

// An operation framed by the status window: start-up state 1, then 3 while it
// runs, then 4 when it ends, with or without a session by then.
TEST_F(MenuStates, StatusFrameReturnsToTheSessionState)
{
    for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
        SetMenuState(window_, 1);
        EXPECT_EQ(State(CMD_CONNECT), 'E');
        EXPECT_EQ(State(CMD_SEND_FILE), 'G');
        SetMenuState(window_, 3);
        EXPECT_EQ(State(CMD_EXIT), 'G');
        EXPECT_EQ(State(CMD_VIEW_LOG), 'G');
        EXPECT_EQ(State(CMD_CONNECT), 'G');
        EXPECT_EQ(State(CMD_SETTINGS), 'G');
        g_state.sessionOpen = sessionOpen;
        SetMenuState(window_, 4);
        EXPECT_EQ(State(CMD_EXIT), 'E');
        EXPECT_EQ(State(CMD_VIEW_LOG), 'E');
        EXPECT_EQ(State(CMD_CONNECT), sessionOpen ? 'G' : 'E');
        EXPECT_EQ(State(CMD_DISCONNECT), sessionOpen ? 'E' : 'G');
        EXPECT_EQ(State(CMD_SEND_LIST), sessionOpen ? 'E' : 'G');
        EXPECT_EQ(State(CMD_NONE_10109), 'G');
        g_state.sessionOpen = 0;
    }
}

// The resource's own start state of Run again survives every state, greyed or
// enabled; About is never greyed by a state.
TEST_F(MenuStates, AboutAndRunAgainAreNeverTouched)
{
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'G');   // as the menu resource defines it
    for (int pass = 0; pass < 2; ++pass) {
        char runAgain = pass ? 'E' : 'G';
        char about = pass ? 'G' : 'E';
        EnableMenuItem(menu_, CMD_RUN_AGAIN, MF_BYCOMMAND | (runAgain == 'E' ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu_, CMD_ABOUT, MF_BYCOMMAND | (about == 'E' ? MF_ENABLED : MF_GRAYED));
        const int sequence[] = {1, 3, 4, 2, 0, 3, 4};
        for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
            g_state.sessionOpen = sessionOpen;
            for (int state : sequence) {
                SetMenuState(window_, state);
                EXPECT_EQ(State(CMD_RUN_AGAIN), runAgain) << "state " << state;
                EXPECT_EQ(State(CMD_ABOUT), about) << "state " << state;
                EXPECT_EQ(State(CMD_NONE_10109), 'G') << "state " << state;
            }
        }
    }
}

TEST_F(MenuStates, StatesOutsideTheRangeChangeNothing)
{
    // A mixed menu, so that any change shows.
    SetMenuState(window_, 0);
    EnableMenuItem(menu_, CMD_EXIT, MF_BYCOMMAND | MF_GRAYED);
    const int states[] = {-1, 5, 6, 100, -100, 2147483647};
    for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
        g_state.sessionOpen = sessionOpen;
        for (int state : states) {
            std::map<int, char> before = Snapshot();
            SetMenuState(window_, state);
            EXPECT_EQ(Snapshot(), before) << "state " << state;
        }
    }
}

// A window without a menu, or no window at all: nothing happens, nothing breaks.
TEST(MenuStatesWithoutMenu, NothingToApply)
{
    HWND bare = CreateWindowExA(0, "STATIC", "bare", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(bare != NULL);
    for (int state = -1; state <= 5; ++state) {
        SetMenuState(bare, state);
        SetMenuState(NULL, state);
    }
    EXPECT_TRUE(GetMenu(bare) == NULL);
    DestroyWindow(bare);
}

} // namespace
