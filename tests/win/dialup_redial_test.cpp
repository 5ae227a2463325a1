/*
 * Drives the modal redial countdown through its possible endings and checks its result, the texts
 * it showed and whether it stopped its timer. RedialCountdown blocks the test's thread, so Run
 * starts a second thread that waits for the dialog and posts ticks and button commands to it. Two
 * hooks on the test's thread do the rest: one records texts and the timer's state in g_seen, the
 * other cancels the dialog's real ticks so that the count moves only when a test posts one.
 */
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "dialup/dialup.h"
#include "resources/ids.h"
#include "dialup_support.h"

namespace {

using dialtest::Catalogue;

// Ticks posted by the tests carry this identifier; the dialog's own
// one-second ticks are swallowed so that the count runs only as driven.
const WPARAM kTestTick = 7;

struct Seen {
    std::vector<std::string> countdown;    // texts of control 1032, in order
    std::vector<std::string> attempts;     // texts of control 1037
    int timerAliveAtDestroy = -1;          // 1 when the dialog's timer outlived it
};
// Written by the hook on the test's thread and read there after Run returns, so it needs no lock.
// A test that opens the dialog more than once must reset it in between.
Seen g_seen;
HHOOK g_sentHook;
HHOOK g_queueHook;

bool IsRedialDialog(HWND w)
{
    return testsupport::IsDialogHolding(w, {IDC_REDIAL_COUNTDOWN});
}

// The hook runs before the window procedure gets the message. A timer that the dialog killed only
// while handling WM_DESTROY would therefore still count as alive; it has to be stopped earlier.
LRESULT CALLBACK WatchSent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (m->message == WM_SETTEXT && m->lParam) {
            const char* text = reinterpret_cast<const char*>(m->lParam);
            HWND parent = GetParent(m->hwnd);
            if (parent && IsRedialDialog(parent)) {
                if (GetDlgCtrlID(m->hwnd) == IDC_REDIAL_COUNTDOWN) g_seen.countdown.push_back(text);
                if (GetDlgCtrlID(m->hwnd) == IDC_REDIAL_ATTEMPTS) g_seen.attempts.push_back(text);
            }
        } else if (m->message == WM_DESTROY && IsRedialDialog(m->hwnd)) {
            // Killing succeeds only if the dialog left its timer running.
            g_seen.timerAliveAtDestroy = KillTimer(m->hwnd, 1) ? 1 : 0;
        }
    }
    return CallNextHookEx(g_sentHook, code, wParam, lParam);
}

// A message may be changed here before it is dispatched, and WM_NULL has no effect. The posted
// ticks pass because of their identifier, and they count only because the dialog accepts WM_TIMER
// whatever identifier it carries.
LRESULT CALLBACK SwallowRealTicks(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* m = reinterpret_cast<MSG*>(lParam);
        if (m->message == WM_TIMER && m->wParam != kTestTick && IsRedialDialog(m->hwnd))
            m->message = WM_NULL;
    }
    return CallNextHookEx(g_queueHook, code, wParam, lParam);
}

std::string Countdown(int seconds)
{
    // wsprintfA writes at most 1024 characters, terminator included, so this buffer cannot
    // overflow.
    char text[1025];
    wsprintfA(text, Catalogue(IDS_REDIAL_COUNTDOWN).c_str(), seconds);
    return text;
}

class DialupRedial : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        ASSERT_TRUE(main.Handle() != NULL);
        g_seen = Seen();
        g_run.cancelRequested = 0;
        g_dialUp.attempts = 1;
        // The dialog runs on this thread, so hooks limited to it see all of the dialog's messages.
        DWORD thread = GetCurrentThreadId();
        g_sentHook = SetWindowsHookExA(WH_CALLWNDPROC, WatchSent, NULL, thread);
        g_queueHook = SetWindowsHookExA(WH_GETMESSAGE, SwallowRealTicks, NULL, thread);
        ASSERT_TRUE(g_sentHook != NULL && g_queueHook != NULL);
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(g_sentHook);
        UnhookWindowsHookEx(g_queueHook);
        g_run.cancelRequested = 0;
        EXPECT_EQ(0u, boxes.Count());
    }
    // Runs the countdown while `user` acts on its dialog from another thread.
    template <class Act>
    INT_PTR Run(Act user)
    {
        std::thread t([&] {
            HWND dialog = dialtest::WaitForDialog(IDC_REDIAL_COUNTDOWN);
            // Acting before the first text is up could lose a step, so the user waits for 60 to
            // show.
            if (dialog && dialtest::WaitForText(dialog, IDC_REDIAL_COUNTDOWN, Countdown(60)))
                user(dialog);
        });
        // Returns only when the dialog ends. With the real ticks swallowed, the user's action must
        // bring that about, or the test hangs.
        INT_PTR result = RedialCountdown(main.Handle());
        t.join();
        return result;
    }
    // Posts ticks one at a time, each once the previous one has shown.
    static void Tick(HWND dialog, int from, int ticks)
    {
        for (int i = 1; i <= ticks; i++) {
            PostMessageA(dialog, WM_TIMER, kTestTick, 0);
            // On the tick that reaches 0 the dialog may close before its text is read; the wait
            // then gives false, which does no harm as no tick is left to post. The hook has
            // recorded the text anyway.
            if (!dialtest::WaitForText(dialog, IDC_REDIAL_COUNTDOWN, Countdown(from - i))) return;
        }
    }

    dialtest::MainWindow main;
    testsupport::BoxWatcher boxes;
};

TEST_F(DialupRedial, LeftAloneEndsWithOneOnTheTickThatShowsZero)
{
    g_dialUp.attempts = 2;
    INT_PTR result = Run([](HWND dialog) { Tick(dialog, 60, 60); });
    EXPECT_EQ(1, result);
    std::vector<std::string> want;
    // 61 texts, from 60 down to 0 inclusive.
    for (int s = 60; s >= 0; s--) want.push_back(Countdown(s));
    EXPECT_EQ(want, g_seen.countdown);
    char attempts[1025];
    wsprintfA(attempts, Catalogue(IDS_REDIAL_ATTEMPTS).c_str(), 2);
    EXPECT_EQ(std::vector<std::string>{attempts}, g_seen.attempts);
    // The comparison above takes its wording from the catalogue as well; this one pins the wording
    // itself.
    EXPECT_EQ("Dial attempts so far: 2", g_seen.attempts[0]);
    EXPECT_EQ(0, g_seen.timerAliveAtDestroy);
}

TEST_F(DialupRedial, OkRedialsAtOnceAndEachOpeningStartsAtSixty)
{
    INT_PTR first = Run([](HWND dialog) {
        // Waits until 57 shows, so exactly four texts are recorded before OK arrives.
        Tick(dialog, 60, 3);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, g_seen.timerAliveAtDestroy);
    std::vector<std::string> want = {Countdown(60), Countdown(59), Countdown(58), Countdown(57)};
    EXPECT_EQ(want, g_seen.countdown);

    g_seen = Seen();
    INT_PTR second = Run([](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(1, second);
    EXPECT_EQ(std::vector<std::string>{Countdown(60)}, g_seen.countdown);
}

TEST_F(DialupRedial, CancelGivesUpAndStopsTheTimer)
{
    struct Case { int ticks; };
    for (Case c : {Case{0}, Case{5}}) {
        SCOPED_TRACE(c.ticks);
        g_seen = Seen();
        INT_PTR result = Run([&](HWND dialog) {
            Tick(dialog, 60, c.ticks);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_EQ(0, result);
        EXPECT_EQ(0, g_seen.timerAliveAtDestroy);
        // The opening text comes on top of one for each tick: 1 text without ticks, 6 after five.
        EXPECT_EQ((size_t)c.ticks + 1, g_seen.countdown.size());
    }
}

// A Cancel in the status window gives up as the countdown's own Cancel does:
// ending with 1 would redial, and with the flag still set every later
// countdown would end at its first tick and redial again, without end.
TEST_F(DialupRedial, CancelRequestedGivesUpAtTheNextTick)
{
    INT_PTR result = Run([](HWND dialog) {
        // Set before the tick is posted, so that this very tick finds it. The tick still counts
        // down to 59 before the dialog gives up.
        g_run.cancelRequested = 1;
        PostMessageA(dialog, WM_TIMER, kTestTick, 0);
    });
    EXPECT_EQ(0, result);
    std::vector<std::string> want = {Countdown(60), Countdown(59)};
    EXPECT_EQ(want, g_seen.countdown);
    EXPECT_EQ(0, g_seen.timerAliveAtDestroy);
}

TEST_F(DialupRedial, OtherCommandsAreNotHandled)
{
    INT_PTR result = Run([](HWND dialog) {
        // The identifier of the countdown text, which is no button. The tick after it proves that
        // the dialog stayed open, and Cancel then ends it with two texts recorded, 60 and 59.
        PostMessageA(dialog, WM_COMMAND, 1032, 0);
        Tick(dialog, 60, 1);     // still counting
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(2u, g_seen.countdown.size());
}

}
