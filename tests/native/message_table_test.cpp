/*
 * Runs the two table dispatchers against rows whose procedures are instances of one recording
 * template, so a test reads from a shared log who was called and with what. The three default
 * procedures are defined here from the same template, so a message that matches no row ends in the
 * same log as one that does. The return value names the procedure a second time. The fixture
 * empties the log before a test, and a test that dispatches again after a recorded call must empty
 * it itself.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/message_table.h"

namespace {

// Every call a procedure receives, in order, tagged with who received it.
struct Call {
    std::string who;
    TableWindow window;
    uintptr_t first;
    uintptr_t second;
    TableLParam lParam;
};
std::vector<Call> g_calls;

// Tag picks the logged name and is added to 1000 for the result, so 1003 and "defWindow" mean the
// same procedure. Tags run from 0 to 5; a larger one would read past the names.
template <int Tag>
TableResult Recording(TableWindow w, uintptr_t a, uintptr_t b, TableLParam l)
{
    static const char* const names[] = {"row0", "row1", "row2", "defWindow", "defDialog", "defMdi"};
    g_calls.push_back({names[Tag], w, a, b, l});
    return 1000 + Tag;
}

}

// The native build stands in for the platform's three default procedures.
extern const TableProcedure kDefaultProcedures[3] = {Recording<3>, Recording<4>, Recording<5>};

namespace {

// An arbitrary handle value: it is compared and passed on here, never dereferenced.
TableWindow const kWindow = reinterpret_cast<TableWindow>(0x1234);

class MessageTableTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
};

TEST_F(MessageTableTest, EmptyTablePassesEverythingToItsDefaultKind)
{
    // A null who marks a case in which no procedure may run and the result must be 0.
    struct Case { int32_t count; uint32_t kind; TableResult result; const char* who; };
    // Kinds 1 to 3 select the default procedures in order, so kind 2 reaches Recording<4> and
    // gives 1004. Other kinds, 0 and the largest value included, have no default.
    const Case cases[] = {
        {0, 1, 1003, "defWindow"}, {0, 2, 1004, "defDialog"}, {0, 3, 1005, "defMdi"},
        {-1, 2, 1004, "defDialog"},      // a negative count holds no row either
        {0, 0, 0, nullptr}, {0, 4, 0, nullptr}, {0, 0xFFFFFFFFu, 0, nullptr},
    };
    // Rows are present but must not be looked at when count says there are none.
    const MessageTableRow rows[] = {{0x0110, Recording<0>}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " kind " << c.kind);
        g_calls.clear();
        MessageTable table = {c.count, rows, c.kind};
        EXPECT_EQ(c.result, DispatchMessageTable(table, kWindow, 0x0110, 7, -9));
        if (!c.who) {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        // Stops the test here on a missing call, since the lines below index the first entry.
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(c.who, g_calls[0].who);
        EXPECT_EQ(kWindow, g_calls[0].window);
        EXPECT_EQ(0x0110u, g_calls[0].first);
        EXPECT_EQ(7u, g_calls[0].second);
        EXPECT_EQ(-9, g_calls[0].lParam);
    }
}

TEST_F(MessageTableTest, FirstRowMatchingAllBitsWins)
{
    const MessageTableRow rows[] = {
        {0x0111, Recording<0>},
        {0x1CCCD, Recording<1>},     // differs from 0xCCCD above the low 16 bits
        {0xCCCD, Recording<2>},
        {0xCCCD, Recording<0>},      // shadowed by the row before it
    };
    // Kind 2 is what turns the unmatched message further down into 1004 from "defDialog".
    const MessageTable table = {4, rows, 2};

    // Row 1 would give 1001 if only the low 16 bits were compared, and row 3 would give 1000 if
    // the last match won.
    EXPECT_EQ(1002, DispatchMessageTable(table, kWindow, 0xCCCD, 22, 633));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("row2", g_calls[0].who);
    EXPECT_EQ(0xCCCDu, g_calls[0].first);
    EXPECT_EQ(22u, g_calls[0].second);
    EXPECT_EQ(633, g_calls[0].lParam);

    g_calls.clear();
    EXPECT_EQ(1001, DispatchMessageTable(table, kWindow, 0x1CCCD, 0, 0));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("row1", g_calls[0].who);

    g_calls.clear();
    EXPECT_EQ(1004, DispatchMessageTable(table, kWindow, 0x0112, 0, 0));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("defDialog", g_calls[0].who);
}

TEST_F(MessageTableTest, CountLimitsTheRowsSearched)
{
    const MessageTableRow rows[] = {{1, Recording<0>}, {2, Recording<1>}};
    // The row for message 2 exists but lies beyond the count of 1, and kind 0 leaves no default to
    // catch it.
    const MessageTable table = {1, rows, 0};
    EXPECT_EQ(0, DispatchMessageTable(table, kWindow, 2, 0, 0));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MessageTableTest, CommandRowsCompareLowWordAndGetNotificationCode)
{
    const MessageTableRow rows[] = {
        {0x50002, Recording<0>},     // only the low 16 bits (2) count
        {2, Recording<1>},
    };
    const MessageTable table = {2, rows, 0};
    struct Case { uintptr_t wParam; uintptr_t notification; };
    // 0x00010002 splits into the command 2 and the code 1. All three values have the low word 2,
    // so the first row must win although the second equals 2 exactly.
    const Case cases[] = {{2, 0}, {0x00010002, 1}, {0xFFFF0002u, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wParam 0x" << std::hex << c.wParam);
        g_calls.clear();
        EXPECT_EQ(1000, DispatchCommandTable(table, kWindow, c.wParam, 0x4242));
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ("row0", g_calls[0].who);
        EXPECT_EQ(kWindow, g_calls[0].window);
        EXPECT_EQ(c.wParam, g_calls[0].first);        // wParam whole
        EXPECT_EQ(c.notification, g_calls[0].second); // its high word
        EXPECT_EQ(0x4242, g_calls[0].lParam);
    }
}

TEST_F(MessageTableTest, UnmatchedCommandGoesToDefaultAsCommandMessage)
{
    const MessageTableRow rows[] = {{2, Recording<0>}};
    const MessageTable none = {1, rows, 0};
    // The low word is 1 and the high word 2, so a search by the wrong half would hit the row for
    // 2.
    EXPECT_EQ(0, DispatchCommandTable(none, kWindow, 0x00020001, 5));
    EXPECT_TRUE(g_calls.empty());

    const MessageTable window = {1, rows, 1};
    EXPECT_EQ(1003, DispatchCommandTable(window, kWindow, 0x00020001, 5));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("defWindow", g_calls[0].who);
    // A default procedure gets the message number first and the whole wParam second, whereas a
    // command row gets wParam first and the notification code second.
    EXPECT_EQ(0x0111u, g_calls[0].first);
    EXPECT_EQ(0x00020001u, g_calls[0].second);
    EXPECT_EQ(5, g_calls[0].lParam);
}

}
