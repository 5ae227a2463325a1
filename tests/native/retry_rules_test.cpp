#include <gtest/gtest.h>

#include "ftp/ftp_errors.h"
#include "ftp/retry_rules.h"

namespace {

struct CutCase {
    unsigned long error;
    int reply;
    int lost;
    int cancelled;
    int retry;
    const char* what;
};

TEST(RetryRules, WhichFailuresAreCuts)
{
    const CutCase cases[] = {
        {FTP_ERR_RESET, 0, 1, 0, 1, "control connection reset"},
        {FTP_ERR_ABORTED, 0, 1, 0, 1, "control connection closed"},
        {FTP_ERR_TIMEOUT, 0, 1, 0, 1, "stall past Timeout"},
        {FTP_ERR_RESET, 226, 0, 0, 1, "data connection reset, control still up"},
        {FTP_ERR_EXTENDED, 426, 0, 0, 1, "426: transfer aborted by a closed data connection"},
        {FTP_ERR_EXTENDED, 425, 0, 0, 1, "425: no data connection"},
        {FTP_ERR_EXTENDED, 421, 1, 0, 1, "421: the server closes the session"},
        {FTP_OK, 0, 1, 0, 1, "session found gone without a word"},
        {FTP_ERR_EXTENDED, 550, 0, 0, 0, "550: refused"},
        {FTP_ERR_EXTENDED, 552, 0, 0, 0, "552: disk full"},
        {FTP_ERR_EXTENDED, 451, 0, 0, 0, "451: the server's local error"},
        {FTP_ERR_CANCELLED, 0, 1, 0, 0, "a Cancel the server did not answer"},
        {FTP_ERR_RESET, 0, 1, 1, 0, "reset while the user cancelled"},
        {FTP_ERR_PROTOCOL, 0, 1, 0, 0, "unreadable reply"},
        {FTP_ERR_BAD_NAME, 0, 0, 0, 0, "a name that cannot go"},
        {38, 0, 0, 0, 0, "local end of file (a shrinking file)"},
        {5, 0, 0, 0, 0, "local access denied"},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(IsCutWorthRetry(c.error, c.reply, c.lost, c.cancelled), c.retry) << c.what;
}

// The second connection's own failures: (error, reply code, goes on).
TEST(RetryRules, WhichReconnectFailuresGoOn)
{
    struct { unsigned long error; int reply; int goOn; } cases[] = {
        {FTP_ERR_CANNOT_CONNECT, 0, 1},      // a server restarting
        {FTP_ERR_NAME_NOT_RESOLVED, 0, 1},   // a line still coming up
        {FTP_ERR_TIMEOUT, 0, 1},
        {FTP_ERR_RESET, 0, 1},
        {FTP_ERR_EXTENDED, 421, 1},          // too many connections for now
        {FTP_ERR_LOGIN_PASSWORD, 530, 0},
        {FTP_ERR_LOGIN_USER, 530, 0},
        {FTP_ERR_PROTOCOL, 0, 0},            // no FTP server there
        {FTP_ERR_ACTIVE_VIA_PROXY, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(IsReconnectFailureWorthRetry(c.error, c.reply), c.goOn) << c.error;
}

TEST(RetryRules, WaitsDoubleToTwenty)
{
    const int expected[] = {5, 10, 20, 20, 20};
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(RetryWaitSeconds(attempt), expected[attempt - 1]) << attempt;
    EXPECT_EQ(RetryWaitSeconds(1000), 20);
}

TEST(RetryRules, BudgetCountsAttemptsSinceProgress)
{
    RetryBudget none(0);
    EXPECT_EQ(none.Next(), 0);

    RetryBudget three(3);
    EXPECT_EQ(three.Next(), 1);
    EXPECT_EQ(three.Next(), 2);
    three.Progressed();
    EXPECT_EQ(three.Next(), 1);
    EXPECT_EQ(three.Next(), 2);
    EXPECT_EQ(three.Next(), 3);
    EXPECT_EQ(three.Next(), 0);
    EXPECT_EQ(three.Next(), 0);

    RetryBudget negative(-2);
    EXPECT_EQ(negative.Next(), 0);
}

struct ResumeCase {
    int rest;
    int known;
    uint64_t kept;
    uint64_t total;
    ResumeChoice choice;
    uint64_t offset;
};

TEST(RetryRules, WhereACutFileGoesOn)
{
    const uint64_t big = 5000000000ull;   // beyond 32 bits
    const ResumeCase cases[] = {
        {1, 1, 1000, 3000, RESUME_AT_OFFSET, 1000},
        {1, 1, 3000, 3000, RESUME_AT_OFFSET, 3000},   // whole, but unconfirmed
        {1, 1, big - 1, big, RESUME_AT_OFFSET, big - 1},
        {1, 1, 3001, 3000, RESUME_LARGER, 0},
        {0, 1, 3001, 3000, RESUME_LARGER, 0},
        {0, 1, 1000, 3000, RESUME_NO_REST, 0},
        {1, 1, 0, 3000, RESUME_FROM_START, 0},
        {1, 0, 1000, 3000, RESUME_FROM_START, 0},
        {1, 1, 0, 0, RESUME_FROM_START, 0},
    };
    for (const ResumeCase& c : cases) {
        uint64_t offset = 77;
        EXPECT_EQ(ChooseResume(c.rest, c.known, c.kept, c.total, &offset), c.choice) << c.kept << "/" << c.total;
        EXPECT_EQ(offset, c.offset) << c.kept << "/" << c.total;
    }
}

} // namespace
