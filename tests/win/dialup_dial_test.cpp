/*
 * Drives DialConnection against the scripted dial-up simulator and checks the result from three
 * sides: the report lines in the main window, the calls the simulator recorded, and the texts and
 * moves of the dial dialog. The fixture prepares settings, windows and a message hook for each
 * test. A test writes its script before dialling, since the Nth dial follows the Nth script block,
 * and then compares what came out. The hook reports through globals that the fixture clears. A
 * helper thread plays the user where a dial would otherwise never end.
 */
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>
#include "dialup/dialup.h"
#include "resources/ids.h"
#include "dialup_support.h"

namespace {

using dialtest::AfterTime;
using dialtest::Catalogue;
using dialtest::SimDialUp;

// What the dial dialog did to its windows, seen through a hook on the
// messages sent on this thread.
struct Seen {
    std::vector<std::string> stateTexts;   // control 300, in order
    std::vector<std::string> captions;
    int moves = 0;                         // position changes of the dialog
};
// Globals because a hook procedure gets no context pointer; SetUp clears g_seen so that one test's
// messages do not count in the next.
Seen g_seen;
HHOOK g_hook;

// Recognises the dialog by the state control it holds, so the check does not depend on its
// caption, which is itself under test.
bool IsDialDialog(HWND w)
{
    return testsupport::IsDialogHolding(w, {IDC_DIAL_STATE});
}

// A WH_CALLWNDPROC hook runs before the window procedure, so texts are noted as they are sent, in
// order, even when a later state overwrites them at once. Posted messages do not pass through
// here.
LRESULT CALLBACK WatchSent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (m->message == WM_SETTEXT && m->lParam) {
            const char* text = reinterpret_cast<const char*>(m->lParam);
            HWND parent = GetParent(m->hwnd);
            // The state control is tried first, then the dialog itself, whose text is its caption.
            // Text sent to any other control is ignored.
            if (GetDlgCtrlID(m->hwnd) == IDC_DIAL_STATE && parent && IsDialDialog(parent))
                g_seen.stateTexts.push_back(text);
            else if (IsDialDialog(m->hwnd))
                g_seen.captions.push_back(text);
        } else if (m->message == WM_WINDOWPOSCHANGING && IsDialDialog(m->hwnd)) {
            const WINDOWPOS* p = reinterpret_cast<const WINDOWPOS*>(m->lParam);
            // Resizing, showing and restacking send this message too; without SWP_NOMOVE the
            // change carries a position, which is how centring shows up.
            if (!(p->flags & SWP_NOMOVE)) g_seen.moves++;
        }
    }
    // Passed on in every case, so other hooks in the chain still see the message.
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

std::vector<std::string> Texts(std::initializer_list<UINT> ids)
{
    std::vector<std::string> texts;
    for (UINT id : ids) texts.push_back(Catalogue(id));
    return texts;
}

std::string Format(UINT id, long number)
{
    // wsprintfA writes no more than 1024 characters, so this size also leaves room for a
    // terminator.
    char text[1025];
    wsprintfA(text, Catalogue(id).c_str(), number);
    return text;
}

class DialupDial : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Loaded());
        ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
        ASSERT_TRUE(main.Handle() != NULL);
        g_settings.Log = 0;
        // With Debug at 1 each dial state becomes a report line as well; the tests that compare
        // Reported() with state texts rely on it.
        g_settings.Debug = 1;
        g_seen = Seen();
        // Limited to this thread, and set before any dial so that the caption and the first state
        // text are caught.
        g_hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchSent, NULL, GetCurrentThreadId());
        ASSERT_TRUE(g_hook != NULL);
        errorPrefix = Catalogue(IDS_ERROR_CAPTION) + " ";
        cancelled = Catalogue(IDS_CANCELLED);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the hook may not exist;
        // clearing it afterwards keeps that check valid for the next test.
        if (g_hook) UnhookWindowsHookEx(g_hook);
        g_hook = NULL;
        EXPECT_EQ(0u, boxes.Count()) << "dial errors are reported without a box";
    }
    int Dial() { return DialConnection("Office", "bob", "s3cret-pw", ""); }
    // The report lines without their times.
    std::vector<std::string> Reported()
    {
        std::vector<std::string> out;
        for (const std::string& l : main.Lines()) out.push_back(AfterTime(l));
        return out;
    }

    SimDialUp sim;
    dialtest::MainWindow main;
    testsupport::BoxWatcher boxes;
    std::string errorPrefix;
    std::string cancelled;
};

TEST_F(DialupDial, DialThatCannotStartReportsOneErrorAndIsNeverCentred)
{
    // Neither block says "handle", so the simulator gives out no connection and there must be
    // nothing to hang up.
    sim.Script("errortext 623 The phone-book entry was not found.\ndialfail 623\nnext\n"
               "dialfail 650\n");
    EXPECT_EQ(0, Dial());
    EXPECT_EQ(0, Dial());   // a number the service has no text for
    std::vector<std::string> want = {
        errorPrefix + "The phone-book entry was not found.",
        errorPrefix + "Undefined RAS Dial Error (650).",
    };
    EXPECT_EQ(want, Reported());
    EXPECT_EQ(0, g_seen.moves);
    EXPECT_TRUE(g_seen.stateTexts.empty());
    EXPECT_TRUE(sim.Calls("RasHangUpA").empty());
    EXPECT_EQ(2u, sim.Calls("RasDialA").size());
}

// A refused start can still hand out a connection (the service may fill in
// the handle before it fails): that connection is hung up, and no handle of
// it is kept.
TEST_F(DialupDial, DialRefusedWithAHandleHangsThatHandleUp)
{
    // With "handle" the simulator stores 0x1001 in the caller's variable and still returns 623, so
    // the caller must look at the handle and not only at the error.
    sim.Script("errortext 623 The phone-book entry was not found.\ndialfail 623 handle\n");
    EXPECT_EQ(0, Dial());
    std::vector<std::string> want = {errorPrefix + "The phone-book entry was not found."};
    EXPECT_EQ(want, Reported());
    std::vector<std::string> hangUps = {"RasHangUpA handle=0x1001 -> 0"};
    EXPECT_EQ(hangUps, sim.Calls("RasHangUpA"));
    EXPECT_TRUE(g_dialUp.rasConnection == NULL);
    EXPECT_TRUE(DialWindow() == NULL);
}

TEST_F(DialupDial, DoneStateWithoutErrorEndsWithOne)
{
    // The done bit is 0x2000: state 0x2000 is that bit alone, and 0x2001 is the bit plus 1. Both
    // arrive here with error 0.
    sim.Script("dial 0\ndial 5\ndial 0x2000\nnext\ndial 2\ndial 0x2001\n");
    EXPECT_EQ(1, Dial());
    // The simulator's handle is 0x1001 plus the number of earlier dials, so the expected values
    // need its counter to start at zero in this test. A successful dial keeps its connection for
    // later use instead of hanging it up.
    EXPECT_EQ((VarnelRasConn)(UINT_PTR)0x1001, g_dialUp.rasConnection);
    EXPECT_EQ(1, Dial());   // Disconnected carries the done bit as well
    EXPECT_EQ((VarnelRasConn)(UINT_PTR)0x1002, g_dialUp.rasConnection);

    std::vector<std::string> states = Texts({IDS_DIAL_OPEN_PORT, IDS_DIAL_AUTHENTICATE,
                                             IDS_DIAL_CONNECTED, IDS_DIAL_CONNECT_DEVICE,
                                             IDS_DIAL_DISCONNECTED});
    EXPECT_EQ(states, g_seen.stateTexts);
    EXPECT_EQ(states, Reported());     // Debug 1: each state is a line as well
    EXPECT_TRUE(sim.Calls("RasHangUpA").empty());
    // Each dialog opened with the entry in its caption and was centred.
    char caption[256];
    wsprintfA(caption, Catalogue(IDS_DIAL_CAPTION).c_str(), "Office");
    EXPECT_EQ(std::vector<std::string>(2, caption), g_seen.captions);
    EXPECT_EQ(2, g_seen.moves);
    EXPECT_TRUE(DialWindow() == NULL);
}

TEST_F(DialupDial, DialParametersReachTheServiceButThePasswordIsNeverShown)
{
    sim.Script("dial 0x2000\n");
    EXPECT_EQ(1, DialConnection("Office", "bob", "s3cret-pw", "CORP"));
    std::vector<std::string> dials = sim.Calls("RasDialA");
    ASSERT_EQ(1u, dials.size());
    EXPECT_EQ("RasDialA entry=Office user=bob password=given domain=CORP phone= callback= "
              "dwSize=1052 extensions=null phonebook=null notifierType=0 notifier=given "
              "-> 0 handle=0x1001", dials[0]);
    // Searches for the front part of the password, so a line that shows it cut short would be
    // caught too.
    for (const std::string& l : main.Lines()) EXPECT_EQ(std::string::npos, l.find("s3cret"));
}

TEST_F(DialupDial, LongArgumentsAreCutToTheRecord)
{
    sim.Script("dial 0x2000\n");
    // Each argument is longer than its limit: 300 characters become 79 for the entry and 256 for
    // the user, and 40 become 15 for the domain. The last two fill their record fields up to the
    // terminator.
    std::string entry(300, 'e'), user(300, 'u'), domain(40, 'd');
    EXPECT_EQ(1, DialConnection(entry.c_str(), user.c_str(), "", domain.c_str()));
    std::vector<std::string> dials = sim.Calls("RasDialA");
    ASSERT_EQ(1u, dials.size());
    // Matching on through "phone= " also shows that the long entry did not run into the phone
    // number, the field right behind it in the record.
    std::string want = "RasDialA entry=" + entry.substr(0, 79) + " user=" + user.substr(0, 256) +
                       " password=empty domain=" + domain.substr(0, 15) + " phone= ";
    EXPECT_EQ(want, dials[0].substr(0, want.size()));
}

TEST_F(DialupDial, ErrorDuringTheDialTakesTheCancelPath)
{
    sim.Script("errortext 691 Access was denied.\n"
               "dial 0\ndial 5 10 691\nnext\n"
               "dial 0\ndial 0x2001 10 678\n");
    EXPECT_EQ(0, Dial());
    EXPECT_EQ(0, Dial());   // no service text: message 3 with the number
    // The state is reported before its error, even when both come in one event, and the cancel
    // line closes each dial.
    std::vector<std::string> want = {
        Catalogue(IDS_DIAL_OPEN_PORT), Catalogue(IDS_DIAL_AUTHENTICATE),
        errorPrefix + "Access was denied.", cancelled,
        Catalogue(IDS_DIAL_OPEN_PORT), Catalogue(IDS_DIAL_DISCONNECTED),
        errorPrefix + Format(IDS_DIAL_ERROR_NUMBER, 678), cancelled,
    };
    EXPECT_EQ(want, Reported());
    std::vector<std::string> record = sim.Record();
    // State 8193 is 0x2001, so a done bit that comes with an error still counts as failure. The 87
    // is the simulator's answer when the script has no text for the number. Each hang-up comes
    // before the next dial.
    std::vector<std::string> wantRecord = {
        "RasDialA entry=Office user=bob password=given domain= phone= callback= dwSize=1052 "
        "extensions=null phonebook=null notifierType=0 notifier=given -> 0 handle=0x1001",
        "notify handle=0x1001 state=0 error=0",
        "notify handle=0x1001 state=5 error=691",
        "RasGetErrorStringA error=691 size=256 -> 0",
        "RasHangUpA handle=0x1001 -> 0",
        "RasDialA entry=Office user=bob password=given domain= phone= callback= dwSize=1052 "
        "extensions=null phonebook=null notifierType=0 notifier=given -> 0 handle=0x1002",
        "notify handle=0x1002 state=0 error=0",
        "notify handle=0x1002 state=8193 error=678",
        "RasGetErrorStringA error=678 size=256 -> 87",
        "RasHangUpA handle=0x1002 -> 0",
    };
    EXPECT_EQ(wantRecord, record);
}

TEST_F(DialupDial, DoneStateAfterAnErrorDoesNotTurnItIntoSuccess)
{
    // The service reports the line down right behind the error.
    sim.Script("dial 5 10 691\ndial 0x2001 0\n");
    EXPECT_EQ(0, Dial());
    EXPECT_EQ(1u, sim.Calls("RasHangUpA handle=0x1001").size());
    // The second event races with the hang-up, because the simulator stops reporting once the
    // handle is hung up. Lines in between may therefore vary, and only the last one is checked.
    std::vector<std::string> lines = Reported();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(cancelled, lines.back());
}

// The user's Cancel, by the dialog's button or through CancelDial (the status
// window's Cancel), hangs up, ends with 0 and asks the caller to give up
// rather than redial.
TEST_F(DialupDial, UsersCancelHangsUpEndsWithZeroAndRequestsTheStop)
{
    struct Case {
        const char* name;
        void (*cancel)(HWND dialog);
    } cases[] = {
        {"the dialog's Cancel", [](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }},
        {"CancelDial", [](HWND) { CancelDial(); }},
    };
    // No done state and no error follows, so the dialog stays open until someone cancels it.
    sim.Script("dial 0 10\nnext\ndial 0 10\n");   // then nothing more: each dial hangs
    std::string first = Catalogue(IDS_DIAL_OPEN_PORT);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the first cancel would make the second one pass.
        g_run.cancelRequested = 0;
        bool ended = false;
        // Dial() does not return while the dialog is open, so the cancel has to come from another
        // thread. Waiting for the first state text makes sure that the dial is running before it
        // is cancelled.
        std::thread user([&] {
            HWND dialog = dialtest::WaitForDialog(IDC_DIAL_STATE);
            if (!dialog || !dialtest::WaitForText(dialog, IDC_DIAL_STATE, first)) return;
            c.cancel(dialog);
            ended = dialtest::WaitGone(dialog);
            // Otherwise the dial would hang the test: end it by the button.
            if (!ended) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        int result = Dial();
        // Joined before `ended` is read, since the other thread writes it.
        user.join();
        n++;
        EXPECT_TRUE(ended);
        EXPECT_EQ(0, result);
        EXPECT_EQ(1, g_run.cancelRequested);
        std::vector<std::string> hangUps = sim.Calls("RasHangUpA");
        ASSERT_EQ((size_t)n, hangUps.size());
        char want[64];
        // The first case expects handle 0x1001 and the second 0x1002.
        wsprintfA(want, "RasHangUpA handle=0x%x -> 0", 0x1000 + n);
        EXPECT_EQ(want, hangUps.back());
    }
    std::vector<std::string> want = {first, cancelled, first, cancelled};
    EXPECT_EQ(want, Reported());
    g_run.cancelRequested = 0;
}

// A failed dial takes the same cancel path but is no Cancel of the user: the
// caller still offers the redial countdown.
TEST_F(DialupDial, FailedDialDoesNotRequestTheStop)
{
    // Covers both ways to fail: an error reported during the dial, and a start that is refused.
    sim.Script("dial 5 10 691\nnext\ndialfail 623\n");
    g_run.cancelRequested = 0;
    EXPECT_EQ(0, Dial());
    EXPECT_EQ(0, Dial());
    EXPECT_EQ(0, g_run.cancelRequested);
}

TEST_F(DialupDial, StateTextsFollowTheCatalogue)
{
    // State 22 has no text of its own and falls back to the numbered message. States 5 and 19
    // share one text, which is why it is expected twice.
    sim.Script("dial 22\ndial 5\ndial 19\ndial 18\ndial 0x1003\ndial 0x2000\n");
    EXPECT_EQ(1, Dial());
    std::vector<std::string> want = Texts({IDS_DIAL_AUTHENTICATE, IDS_DIAL_AUTHENTICATE,
                                           IDS_DIAL_PROJECTED, IDS_DIAL_PASSWORD_EXPIRED,
                                           IDS_DIAL_CONNECTED});
    want.insert(want.begin(), Format(IDS_DIAL_STATE_OTHER, 22));
    EXPECT_EQ(want, g_seen.stateTexts);
    // Checks the literal wording, because the comparison above takes both sides from the same
    // catalogue.
    EXPECT_EQ("Dial-up state 22", want[0]);
}

TEST_F(DialupDial, WithoutDebugStatesShowOnlyInTheDialog)
{
    g_settings.Debug = 0;
    sim.Script("dial 0\ndial 5\ndial 0x2000\n");
    EXPECT_EQ(1, Dial());
    std::vector<std::string> states =
        Texts({IDS_DIAL_OPEN_PORT, IDS_DIAL_AUTHENTICATE, IDS_DIAL_CONNECTED});
    EXPECT_EQ(states, g_seen.stateTexts);
    EXPECT_TRUE(main.Lines().empty());
}

TEST_F(DialupDial, MissingDialFunctionFailsQuietly)
{
    sim.Script("dial 0x2000\n");
    // The script would let a dial succeed, so the 0 can only come from the missing pointer. The
    // empty record and captions show that no service call was made and no dialog opened.
    g_RasDialA = NULL;
    EXPECT_EQ(0, Dial());
    EXPECT_TRUE(sim.Record().empty());
    EXPECT_TRUE(main.Lines().empty());
    EXPECT_TRUE(g_seen.captions.empty());
}

}
