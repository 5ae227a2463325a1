// Binding the dial-up library, as start-up does.
#include <gtest/gtest.h>
#include "dialup/dialup.h"
#include "dialup/ras_types.h"

// Wine's own library loads: dial-up counts as available and every entry is bound.
TEST(StartupDialUp, BindsTheLibraryWhenPresent)
{
    EXPECT_EQ(BindDialUp(), 1);
    EXPECT_TRUE(g_RasDialA != nullptr);
    EXPECT_TRUE(g_RasHangUpA != nullptr);
    EXPECT_TRUE(g_RasEnumConnectionsA != nullptr);
    EXPECT_TRUE(g_RasEnumEntriesA != nullptr);
    EXPECT_TRUE(g_RasGetErrorStringA != nullptr);
    EXPECT_EQ(ReleaseDialUp(), 1);
    EXPECT_TRUE(g_RasDialA == nullptr);
}

// Run where the library cannot be loaded: nothing is bound, nothing reported.
TEST(NoRasStartup, WithoutTheLibraryDialUpIsUnavailable)
{
    EXPECT_EQ(BindDialUp(), 0);
    EXPECT_TRUE(g_RasDialA == nullptr);
    EXPECT_TRUE(g_RasEnumEntriesA == nullptr);
    EXPECT_EQ(ReleaseDialUp(), 1);
}
