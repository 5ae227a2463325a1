// The harness's own dialog watchers must see and answer their dialogs, and
// only those.
#include <gtest/gtest.h>
#include "test_support.h"
#include "dialup/dialup.h"
#include "resources/ids.h"

TEST(TestSupport, BoxWatcherAnswersMessageBoxes)
{
    // The message boxes below block this thread, so the watcher's thread has to be running before
    // they open. The first box has no No button and takes the watcher's fallback answer.
    testsupport::BoxWatcher watcher(IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "first text", "Caption one", MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxA(NULL, "question", "", MB_YESNO | MB_ICONQUESTION), IDNO);
    // Each box is recorded before its button is posted, so both are listed once the calls return.
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Caption one");
    EXPECT_EQ(boxes[0].text, "first text");
    EXPECT_EQ(boxes[1].text, "question");
}

TEST(TestSupport, DialogWatcherAnswersTheDialogsHoldingItsControls)
{
    ASSERT_TRUE(testsupport::LoadResourceLibrary() != NULL);
    g_dialUp.attempts = 3;
    testsupport::DialogWatcher countdowns({IDC_REDIAL_COUNTDOWN}, IDCANCEL, IDC_REDIAL_ATTEMPTS);
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(RedialCountdown(NULL), 0);     // its Cancel
    EXPECT_EQ(MessageBoxA(NULL, "a box", "", MB_ICONERROR), IDOK);
    auto seen = countdowns.Boxes();
    // Both watchers were polling throughout; one entry in each shows that neither took the other's
    // dialog.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Dial attempts so far: 3");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "a box");
}
