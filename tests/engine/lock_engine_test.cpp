// The lock machine over the engine against a real server: the send's lock
// taken, found busy and released, and the job counter fetched and stored in
// memory under it.
#include "engine_support.h"

#include <sys/stat.h>

#include "ftp/lock_engine.h"

using namespace enginetest;

namespace {

typedef EngineFixture EngineLock;

int IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFDIR) != 0;
}

// The platform's side in memory: a clock that the waits move on (nothing
// really waits), and a working copy of the counter that is a number.
class MemorySide : public LockSide {
public:
    explicit MemorySide(FtpEngine* engine) : engine_(engine), now_(1000), waits_(0), local_(0), fetched_(0) {}

    unsigned long NowMs() override { return now_; }
    int Wait(unsigned long ms) override
    {
        now_ += ms;
        ++waits_;
        return 1;
    }
    void LocalCounter(const LockRequest& q, LockReply* r) override
    {
        r->number = q.fetched ? q.number : local_;
        local_ = r->number + 1;
    }
    void Describe(unsigned long code, char* text, size_t size) override
    {
        snprintf(text, size, "%s (%lu)", engine_->LastReply(), code);
    }
    void CounterFetched(const char*) override { ++fetched_; }

    FtpEngine* engine_;
    unsigned long now_;
    int waits_;
    unsigned long local_;
    int fetched_;
};

TEST_F(EngineLock, TheSendsLockIsTakenFoundBusyAndReleased)
{
    Connect();
    MemorySide side(&engine_);
    EngineLockServer server(&engine_, &side);

    LockMachine take(DefaultLockConfig(LOCK_TASK_TAKE));
    RunLockMachine(&take, &server);
    EXPECT_EQ(take.Lock(), LOCK_TAKEN);
    EXPECT_TRUE(IsDirectory(ServerPath("lock.lck")));
    EXPECT_EQ(side.waits_, 0);

    // Held (by this very client, as far as a second attempt can tell): every
    // attempt meets it, each followed by its wait, and it is left alone.
    LockMachine busy(DefaultLockConfig(LOCK_TASK_TAKE));
    RunLockMachine(&busy, &server);
    EXPECT_EQ(busy.Lock(), LOCK_NOT_TAKEN);
    EXPECT_EQ(side.waits_, (int)LOCK_ATTEMPTS);
    EXPECT_TRUE(IsDirectory(ServerPath("lock.lck")));
    EXPECT_TRUE(engine_.IsOpen());

    LockConfig release = DefaultLockConfig(LOCK_TASK_RELEASE);
    release.taken = 1;
    LockMachine give(release);
    RunLockMachine(&give, &server);
    EXPECT_FALSE(give.ReleaseFailed()) << give.ReleaseText();
    EXPECT_FALSE(IsDirectory(ServerPath("lock.lck")));

    // A removal the server refuses is said in its words.
    ASSERT_TRUE(engine_.MakeDir("lock.lck"));
    SetFaults("{\"refuse\": [{\"cmd\": \"RMD\", \"reply\": \"550 Not yours.\"}]}");
    LockMachine refused(release);
    RunLockMachine(&refused, &server);
    SetFaults("{}");
    EXPECT_TRUE(refused.ReleaseFailed());
    EXPECT_NE(std::string(refused.ReleaseText()).find("550 Not yours."), std::string::npos) << refused.ReleaseText();
}

TEST_F(EngineLock, TheCounterIsFetchedAndStoredInMemoryUnderTheLock)
{
    Connect();
    WriteFile(ServerPath("latest.num"), "00000041");
    MemorySide side(&engine_);
    EngineLockServer server(&engine_, &side);
    LockConfig config = DefaultLockConfig(LOCK_TASK_COUNTER);
    config.suffix = 0x3a7;
    LockMachine counter(config);
    RunLockMachine(&counter, &server);
    ASSERT_EQ(counter.Result(), COUNTER_MADE) << counter.FailureText();
    EXPECT_STREQ(counter.JobName(), "00000042.3a7");
    EXPECT_TRUE(counter.CounterPut());
    EXPECT_EQ(side.fetched_, 1);
    EXPECT_EQ(ReadFile(ServerPath("latest.num")), "00000042");
    EXPECT_FALSE(IsDirectory(ServerPath("lock.lck")));
    // The counter went both ways as data, in ASCII type.
    int retr = 0, stor = 0, typeA = 0;
    for (const Command& c : ServerCommands()) {
        retr += c.cmd == "RETR" && c.arg.find("latest.num") != std::string::npos;
        stor += c.cmd == "STOR" && c.arg.find("latest.num") != std::string::npos;
        typeA += c.cmd == "TYPE" && c.arg == "A";
    }
    EXPECT_GE(retr, 1);
    EXPECT_GE(stor, 1);
    EXPECT_GE(typeA, 1);

    // No counter on the server: the working copy gives the number.
    remove(ServerPath("latest.num").c_str());
    side.local_ = 7;
    LockMachine fresh(config);
    RunLockMachine(&fresh, &server);
    ASSERT_EQ(fresh.Result(), COUNTER_MADE) << fresh.FailureText();
    EXPECT_STREQ(fresh.JobName(), "00000008.3a7");
    EXPECT_EQ(ReadFile(ServerPath("latest.num")), "00000008");
}

} // namespace
