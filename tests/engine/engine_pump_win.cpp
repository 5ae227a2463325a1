// Windows only: a wait of the engine ends when a window message arrives, so
// that the pump hook serves the windows while the server is slow.
#include <windows.h>

#include "engine_support.h"

using namespace enginetest;

namespace {

class EngineWin : public EngineFixture {
public:
    static void TakeMessages(void* context)
    {
        EngineWin* f = static_cast<EngineWin*>(context);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_APP) ++f->appMessages_;
            if (msg.message == WM_TIMER) {
                ++f->ticks_;
                // The user's Cancel, from a window procedure run by the pump.
                if (f->ticks_ == 2) f->cancelAfter_ = 0;
            }
        }
    }
    static int CancelFlag(void* context)
    {
        return static_cast<EngineWin*>(context)->cancelAfter_ == 0;
    }

    void SetUp() override
    {
        EngineFixture::SetUp();
        FtpHooks hooks = {};
        memset(&hooks, 0, sizeof hooks);
        hooks.context = this;
        hooks.pump = &TakeMessages;
        hooks.cancelled = &CancelFlag;
        engine_.SetHooks(hooks);
    }

    int appMessages_ = 0;
    int ticks_ = 0;
};

TEST_F(EngineWin, WaitsServeTheWindowsAndSeeACancelFromThem)
{
    settings_.timeoutSeconds = 2;
    Connect();
    // A reply that never comes: the message posted before the wait is
    // served during it, and the wait still ends at the Timeout.
    SetFaults("{\"silent\": [{\"cmd\": \"MKD\", \"times\": 1}]}");
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_FALSE(engine_.MakeDir("d"));
    EXPECT_EQ(engine_.Error(), FTP_ERR_TIMEOUT);
    EXPECT_EQ(appMessages_, 1);

    // A stalled receive that a timer's second tick cancels.
    settings_.timeoutSeconds = 30;
    Connect();
    Store("w.bin", Pattern(1024 * 1024, 5), 65536);
    SetFaults("{\"stall_data\": [{\"cmd\": \"RETR\", \"after\": 65536}]}");
    const UINT_PTR timer = SetTimer(NULL, 0, 200, NULL);
    ASSERT_NE(timer, 0u);
    std::string back;
    EXPECT_FALSE(Retrieve("w.bin", 8192, &back));
    KillTimer(NULL, timer);
    EXPECT_EQ(engine_.Error(), FTP_ERR_CANCELLED);
    EXPECT_GE(ticks_, 2);
    EXPECT_TRUE(engine_.IsOpen());
}

} // namespace
