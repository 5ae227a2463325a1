// The simulator of bench/sim runs the program's own lock machine for many
// clients at once: what the protocol guarantees, checked at a scale no
// live test reaches.
#include <gtest/gtest.h>

#include "bench/sim/lock_sim.h"

namespace {

// Slow replies and short fetches, but every client lets go of what it takes.
SimConfig Busy(int clients, LockRule rule, unsigned seed)
{
    SimConfig c = TroubledConfig(clients, 20, 300, rule, seed);
    c.crash = c.drop = 0;
    return c;
}

TEST(LockSimulation, WhileEveryClientHoldsTheLockNothingIsTakenTwice)
{
    struct Case {
        int clients;
        bool refuseRenameOnto;   // the plain put, a counter readers may meet half-written
    } cases[] = {{100, false}, {100, true}, {1000, false}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << c.clients << " clients, seed " << seed
                                            << (c.refuseRenameOnto ? ", plain put" : ""));
            SimConfig config = Busy(c.clients, LOCK_RULE_PROVEN, seed);
            config.refuseRenameOnto = c.refuseRenameOnto;
            SimResult r = RunLockSimulation(config);
            EXPECT_EQ(r.numbersTwice, 0);
            EXPECT_EQ(r.setBack, 0);
            EXPECT_EQ(r.jobDirsTwice, 0);
            EXPECT_EQ(r.wrongRemovals, 0);
            EXPECT_EQ(r.leftByFinished, 0);
            EXPECT_EQ(r.leftAtEnd, 0);
            EXPECT_EQ(r.wentOn, 0);
            EXPECT_EQ(r.gotDirectory + r.failed, c.clients) << "every client ends, one way or the other";
            EXPECT_GT(r.gotDirectory, 0);
        }
    }
}

TEST(LockSimulation, TheOlderRuleHandsNumbersOutTwiceUnderTheSameLoad)
{
    // The simulator sees the fault the chosen rule mends.
    SimResult r = RunLockSimulation(Busy(100, LOCK_RULE_ALWAYS_REMOVE, 1));
    EXPECT_GT(r.wentOn, 0);
    EXPECT_GT(r.wrongRemovals, 0);
    EXPECT_GT(r.numbersTwice, 0);
}

TEST(LockSimulation, UnderTroubleOnlyOneClearerClearsALeftOverLock)
{
    // Crashes, dropped connections and slow replies: rows where clearing
    // without the clearers' claim let two waiters clear the same lock, the
    // second removing the first one's new lock.
    struct Case {
        int clients;
        unsigned long rttMs;
    } cases[] = {{100, 20}, {100, 300}, {1000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, " << c.rttMs << " ms");
        SimConfig config = TroubledConfig(c.clients, c.rttMs, c.rttMs, LOCK_RULE_PROVEN, 1);
        SimResult r = RunLockSimulation(config);
        EXPECT_GT(r.cleared, 0) << "left-over locks were met and cleared";
        EXPECT_EQ(r.numbersTwice, 0);
        EXPECT_EQ(r.setBack, 0);
        EXPECT_EQ(r.jobDirsTwice, 0);
        EXPECT_EQ(r.wrongRemovals, 0);
        EXPECT_EQ(r.claimsRemovedLive, 0);

        config.claimRounds = 0;
        SimResult without = RunLockSimulation(config);
        EXPECT_GT(without.wrongRemovals, 0) << "the simulator sees the race the claim closes";
        EXPECT_GT(without.numbersTwice, 0);
    }
}

TEST(LockSimulation, LocksOfClientsThatStopAreClearedAndNoFinishedClientLeavesOne)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        SimConfig config = Busy(50, LOCK_RULE_PROVEN, seed);
        config.crash = 0.1;
        config.slow = 0;
        SimResult r = RunLockSimulation(config);
        EXPECT_GT(r.crashed, 0);
        EXPECT_EQ(r.leftByFinished, 0);
        EXPECT_EQ(r.wentOn, 0);
        // Every lock a stopped client left, that someone met, was cleared.
        EXPECT_EQ(r.leftAtEnd, 0);
    }
}

} // namespace
