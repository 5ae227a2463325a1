// The harness's own message-box watcher must see and answer boxes.
#include <gtest/gtest.h>
#include "test_support.h"

TEST(TestSupport, BoxWatcherAnswersMessageBoxes)
{
    testsupport::BoxWatcher watcher(IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "first text", "Caption one", MB_ICONERROR), IDOK);
    EXPECT_EQ(MessageBoxA(NULL, "question", "", MB_YESNO | MB_ICONQUESTION), IDNO);
    auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Caption one");
    EXPECT_EQ(boxes[0].text, "first text");
    EXPECT_EQ(boxes[1].text, "question");
}
