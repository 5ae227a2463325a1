/*
 * Checks the phone-book listing, the active-connection query, the hang-up and the dial against a
 * simulated dial-up library. Each test makes a SimDialUp, which binds the function pointers and
 * begins with an empty script and no record, and scripts what the library should report before
 * calling the code under test. Results are checked from two sides: what the caller receives, in a
 * combo box or name buffer, and the recorded library calls with their sizes and return codes.
 */
#include <gtest/gtest.h>
#include <string>
#include "dialup/dialup.h"
#include "dialup_support.h"

namespace {

using dialtest::SimDialUp;

// A hidden combo box standing in for the settings dialog's entry list.
class ComboHost {
public:
    ComboHost()
    {
        parent_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 300, 200, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
        // For a child window the menu argument is the control identifier, by which
        // SendDlgItemMessageA finds the box. Without CBS_SORT the items keep the order in which
        // they were added, which the order test depends on.
        CreateWindowA("COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 200, 100, parent_,
                      (HMENU)(INT_PTR)kId, GetModuleHandleA(NULL), NULL);
    }
    ~ComboHost() { DestroyWindow(parent_); }
    HWND Parent() const { return parent_; }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        int n = (int)SendDlgItemMessageA(parent_, kId, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            // CB_GETLBTEXT takes no buffer size, so the buffer must fit the longest name used
            // here: 256 characters and the terminator make 257.
            char buf[300] = "";
            SendDlgItemMessageA(parent_, kId, CB_GETLBTEXT, i, (LPARAM)buf);
            items.push_back(buf);
        }
        return items;
    }
    static const int kId = 1048;

private:
    HWND parent_;
};

// Neither listing finds anything: the list stays empty, no active line, no name.
void ExpectNothingFound()
{
    ComboHost host;
    ListPhonebookEntries(host.Parent(), ComboHost::kId);
    EXPECT_TRUE(host.Items().empty());
    // Filled beforehand, so that an empty string afterwards proves the buffer was cleared and not
    // just left alone.
    char name[257] = "stale";
    EXPECT_EQ(0u, FindActiveConnection(name));
    EXPECT_STREQ("", name);
}

TEST(DialupEnum, EmptyPhoneBookLeavesTheListEmpty)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    ComboHost host;
    ListPhonebookEntries(host.Parent(), ComboHost::kId);
    EXPECT_TRUE(host.Items().empty());
    // Room for one record was enough: no second call.
    std::vector<std::string> calls = sim.Calls("RasEnumEntriesA");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("RasEnumEntriesA dwSize=264 size=264 -> 0 size=0 count=0", calls[0]);
}

TEST(DialupEnum, SeveralEntriesAreListedInOrderAfterOneRetry)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    // A name of the full 256 characters must come through whole.
    std::string longName(256, 'x');
    sim.Script("entry Office\nentry Home line\nentry " + longName + "\nentry Backup\n");
    ComboHost host;
    ListPhonebookEntries(host.Parent(), ComboHost::kId);
    std::vector<std::string> want = {"Office", "Home line", longName, "Backup"};
    EXPECT_EQ(want, host.Items());
    std::vector<std::string> calls = sim.Calls("RasEnumEntriesA");
    ASSERT_EQ(2u, calls.size());
    // Room for one record of 264 bytes is offered first. The answer is 603 with the size needed, 4
    // * 264 = 1056, and the second call passes exactly that.
    EXPECT_EQ("RasEnumEntriesA dwSize=264 size=264 -> 603 size=1056 count=4", calls[0]);
    EXPECT_EQ("RasEnumEntriesA dwSize=264 size=1056 -> 0 size=1056 count=4", calls[1]);
}

TEST(DialupEnum, FailedEnumerationListsNothing)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    // An entry and a connection exist, so the empty results can only come from the failure. Unlike
    // 603, error 610 must not lead to a second call.
    sim.Script("entry Office\nactive Office\nenumfail 610\n");
    ExpectNothingFound();
    EXPECT_EQ(1u, sim.Calls("RasEnumEntriesA").size());
    EXPECT_EQ(1u, sim.Calls("RasEnumConnectionsA").size());
}

TEST(DialupEnum, ActiveConnectionsGiveTheCountAndTheFirstName)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Script("active Office\nactive Home\n");
    char name[257] = "stale";
    EXPECT_EQ(2u, FindActiveConnection(name));
    EXPECT_STREQ("Office", name);
    std::vector<std::string> calls = sim.Calls("RasEnumConnectionsA");
    ASSERT_EQ(2u, calls.size());
    // The same two steps with connection records: 2 * 412 = 824.
    EXPECT_EQ("RasEnumConnectionsA dwSize=412 size=412 -> 603 size=824 count=2", calls[0]);
    EXPECT_EQ("RasEnumConnectionsA dwSize=412 size=824 -> 0 size=824 count=2", calls[1]);

    // Without a name buffer only the count comes back.
    EXPECT_EQ(2u, FindActiveConnection(NULL));
}

TEST(DialupEnum, NoActiveConnectionGivesZeroAndEmptyName)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    // A phone-book entry alone does not count as a connection.
    sim.Script("entry Office\n");
    char name[257] = "stale";
    EXPECT_EQ(0u, FindActiveConnection(name));
    EXPECT_STREQ("", name);
    EXPECT_EQ(0u, FindActiveConnection(NULL));
}

// Functions the library lacks, or dial-up not available at all: nothing is
// called, and every operation fails quietly with an empty result.
TEST(DialupEnum, WithoutTheFunctionsNothingIsCalled)
{
    struct Case {
        const char* name;
        void (*takeAway)();
    } cases[] = {
        {"a library without these functions", [] {
             g_RasEnumEntriesA = NULL;
             g_RasEnumConnectionsA = NULL;
             g_RasHangUpA = NULL;
             g_RasDialA = NULL;
         }},
        {"dial-up unavailable", [] { g_dialUp.available = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case binds the pointers again and sets the available flag, so
        // nothing taken away by the previous case carries over. takeAway must come after it, or
        // the constructor would undo its effect.
        SimDialUp sim;
        ASSERT_TRUE(sim.Loaded());
        sim.Script("entry Office\nactive Office\ndial 0x2000\n");
        c.takeAway();
        ExpectNothingFound();
        EXPECT_EQ(0u, FindActiveConnection(NULL));
        // Failure is reported in opposite ways: a non-zero code from the hang-up, 0 from the dial.
        EXPECT_NE(0u, HangUpDialed());
        EXPECT_EQ(0, DialConnection("Office", "u", "p", ""));
        EXPECT_TRUE(sim.Record().empty());
    }
}

TEST(DialupEnum, HangUpDialedHangsUpTheDialledHandle)
{
    SimDialUp sim;
    ASSERT_TRUE(sim.Loaded());
    g_dialUp.rasConnection = (VarnelRasConn)(UINT_PTR)0x1001;   // never dialled: unknown
    // The library's error code is handed back unchanged.
    EXPECT_EQ(6u, HangUpDialed());
    std::vector<std::string> calls = sim.Calls("RasHangUpA");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("RasHangUpA handle=0x1001 -> 6", calls[0]);
    // The handle is kept.
    EXPECT_EQ((VarnelRasConn)(UINT_PTR)0x1001, g_dialUp.rasConnection);
}

}
