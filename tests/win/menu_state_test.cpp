// Menu states on the real main menu of the resource library, attached to a
// hidden window as the main window carries it. What each state does is the
// native menu table's test; here: that SetMenuState puts exactly those
// actions on the menu, and the offer of Run again.
#include <gtest/gtest.h>
#include <map>
#include "test_support.h"
#include "app/menu_state.h"
#include "resources/ids.h"
#include "ftp/session.h"
#include "app/status_window.h"

namespace {

// Every identifier a state may touch, whether the menu shows it or not.
const int kEntries[] = {
    CMD_ABOUT, CMD_EXIT, CMD_NONE_10102, CMD_SETTINGS, CMD_SEND_FILE, CMD_SEND_LIST,
    CMD_CONNECT, CMD_DISCONNECT, CMD_RUN_AGAIN, CMD_NONE_10109, CMD_CONNECT_SEND_FILE,
    CMD_CONNECT_SEND_LIST, CMD_NONE_10113, CMD_VIEW_LOG, CMD_NONE_10120, CMD_NONE_10121,
};

class MenuStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        menu_ = LoadMenuA(g_run.resourceLibrary, RES_MENU_MAIN);
        ASSERT_TRUE(menu_ != NULL);
        window_ = CreateWindowExA(0, "STATIC", "menu host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                  NULL, menu_, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(window_ != NULL);
        ASSERT_EQ(GetMenu(window_), menu_);
        g_ftp.sessionOpen = 0;
        g_status.window = NULL;
    }
    void TearDown() override
    {
        if (window_) DestroyWindow(window_);   // destroys the attached menu too
        g_ftp.sessionOpen = 0;
        g_status.window = NULL;
    }

    // 'E' enabled, 'G' greyed, '?' not in the menu.
    char State(int entry)
    {
        UINT s = GetMenuState(menu_, (UINT)entry, MF_BYCOMMAND);
        if (s == (UINT)-1) return '?';
        return (s & MF_GRAYED) ? 'G' : 'E';
    }
    void SetAll(char value)
    {
        for (int entry : kEntries)
            EnableMenuItem(menu_, (UINT)entry, MF_BYCOMMAND | (value == 'E' ? MF_ENABLED : MF_GRAYED));
    }
    std::map<int, char> Snapshot()
    {
        std::map<int, char> m;
        for (int entry : kEntries) m[entry] = State(entry);
        return m;
    }

    HMENU menu_ = NULL;
    HWND window_ = NULL;
};

// From an all-enabled and from an all-greyed menu, each state sets the
// entries of its actions, in every combination of session and Run again
// offer, and leaves every other entry as it was. Entries the menu does not
// show stay absent. The closing state reads the session from the run state
// as it is when the status window closes.
TEST_F(MenuStates, EachStatePutsItsActionsOnTheMenu)
{
    const char starts[] = {'E', 'G'};
    for (int offered = 0; offered <= 1; ++offered) {
        if (offered) OfferRunAgain(window_);
        ASSERT_EQ(RunAgainOffered(), offered);
        for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
            for (int state = 0; state <= 4; ++state) {
                for (char start : starts) {
                    SetAll(start);
                    std::map<int, char> want = Snapshot();
                    MenuAction actions[MENU_ACTIONS_MAX];
                    int n = MenuStateActions(state, sessionOpen, offered, actions);
                    ASSERT_GT(n, 0);
                    for (int i = 0; i < n; ++i)
                        if (want[actions[i].entry] != '?')
                            want[actions[i].entry] = actions[i].enabled ? 'E' : 'G';
                    g_ftp.sessionOpen = sessionOpen;
                    SetMenuState(window_, state);
                    EXPECT_EQ(Snapshot(), want) << "state " << state << " sessionOpen " << sessionOpen
                                                << " offered " << offered << " start " << start;
                }
            }
        }
    }
}

// Run again starts greyed, as the resource defines it. A failed run offers
// it: enabled at once without a status window, greyed while one is open (no
// run inside an operation), and given back when it closes. About is never
// touched.
TEST_F(MenuStates, RunAgainIsOfferedOnlyOutsideTheStatusWindow)
{
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'G');
    const int sequence[] = {MENU_NO_SESSION, MENU_STATUS_OPENING, MENU_STATUS_CLOSING, MENU_BUSY,
                            MENU_SESSION_OPEN};
    for (int state : sequence) {
        SetMenuState(window_, state);
        EXPECT_EQ(State(CMD_RUN_AGAIN), 'G') << "state " << state << " before any offer";
    }

    HWND fakeStatus = CreateWindowExA(0, "STATIC", "status", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    g_status.window = fakeStatus;
    OfferRunAgain(window_);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'G') << "offered while the status window is open";
    g_status.window = NULL;
    DestroyWindow(fakeStatus);
    SetMenuState(window_, MENU_STATUS_CLOSING);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'E');

    SetMenuState(window_, MENU_STATUS_OPENING);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'G');
    SetMenuState(window_, MENU_BUSY);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'G');
    SetMenuState(window_, MENU_STATUS_CLOSING);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'E');
    OfferRunAgain(window_);
    EXPECT_EQ(State(CMD_RUN_AGAIN), 'E');

    EnableMenuItem(menu_, CMD_ABOUT, MF_BYCOMMAND | MF_GRAYED);
    for (int state : sequence) {
        SetMenuState(window_, state);
        EXPECT_EQ(State(CMD_ABOUT), 'G') << "state " << state;
    }
}

TEST_F(MenuStates, StatesOutsideTheRangeChangeNothing)
{
    // A mixed menu, so that any change shows.
    SetMenuState(window_, MENU_SESSION_OPEN);
    EnableMenuItem(menu_, CMD_EXIT, MF_BYCOMMAND | MF_GRAYED);
    const int states[] = {-1, 5, 6, 100, -100, 2147483647};
    for (int sessionOpen = 0; sessionOpen <= 1; ++sessionOpen) {
        g_ftp.sessionOpen = sessionOpen;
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
    OfferRunAgain(bare);
    OfferRunAgain(NULL);
    EXPECT_TRUE(GetMenu(bare) == NULL);
    DestroyWindow(bare);
}

} // namespace
