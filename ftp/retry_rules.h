// The rules of reconnecting after a lost connection: which failures are a
// cut worth a new connection, how long the run waits before each one, how
// many it makes, and where a file cut in the middle goes on from.
// Portable: no platform headers.
#ifndef VARNEL_FTP_RETRY_RULES_H
#define VARNEL_FTP_RETRY_RULES_H

#include <stdint.h>

// A failure of a run's FTP call (the engine's error number, the code of
// the last reply, 0 when none came, and whether the engine closed the
// session under it) is a cut of the line or of the server's connection,
// which a new connection may get past. The user's Cancel never is, nor a
// server that refused or could not be understood.
int IsCutWorthRetry(unsigned long error, int replyCode, int sessionLost, int cancelled);

// A new connection after a cut that failed in its turn: worth the next
// attempt when the server could not be reached or went again (a server
// restarting, a line still coming up), not when it refused the login.
int IsReconnectFailureWorthRetry(unsigned long error, int replyCode);

// Seconds to wait before attempt `attempt` (1 for the first): 5, 10, then
// 20 for every later one.
int RetryWaitSeconds(int attempt);

// The attempts one cut may use. Every attempt that got the work further (a
// file confirmed, bytes moved) gives the next cut the whole count again.
class RetryBudget {
public:
    explicit RetryBudget(int attempts) : attempts_(attempts < 0 ? 0 : attempts), used_(0) {}
    // The number of the next attempt, 1 for the first; 0 when none is left.
    int Next()
    {
        if (used_ >= attempts_) return 0;
        return ++used_;
    }
    void Progressed() { used_ = 0; }
    int Attempts() const { return attempts_; }

private:
    int attempts_;
    int used_;
};

enum ResumeChoice {
    RESUME_AT_OFFSET,      // goes on at *offset
    RESUME_FROM_START,     // nothing kept worth going on from: from the start, nothing to say
    RESUME_NO_REST,        // the server does not offer REST STREAM: from the start
    RESUME_LARGER          // what is kept is larger than the whole file: from the start
};

// Where a cut file goes on: `kept` the bytes already on the receiving side
// (the server's SIZE of a send's file, the local temporary file of a
// receive), `keptKnown` whether that size is known, `total` the whole
// file's size. A resume needs REST STREAM (`restStream`).
ResumeChoice ChooseResume(int restStream, int keptKnown, uint64_t kept, uint64_t total, uint64_t* offset);

#endif
