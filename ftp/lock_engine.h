// The lock machine's server operations over the FTP engine. Portable: the
// local working copy of the counter and the waits that serve the windows are
// the platform's, behind LockSide.
#ifndef VARNEL_FTP_LOCK_ENGINE_H
#define VARNEL_FTP_LOCK_ENGINE_H

#include <stddef.h>

#include "ftp_engine.h"
#include "lock_protocol.h"

// What the platform does for the lock machine.
class LockSide {
public:
    virtual ~LockSide() {}
    virtual unsigned long NowMs() = 0;
    // Waits ms milliseconds: 0 when the user cancelled meanwhile.
    virtual int Wait(unsigned long ms) = 0;
    // LOCK_OP_LOCAL_COUNTER: the working copy of the counter on this PC.
    virtual void LocalCounter(const LockRequest& request, LockReply* reply) = 0;
    // Words for a failed call's error `code` (the engine's LastReply says
    // the server's part).
    virtual void Describe(unsigned long code, char* text, size_t size) = 0;
    // The counter itself was fetched (not a mere look at it).
    virtual void CounterFetched(const char* name) {}
};

class EngineLockServer : public LockServer {
public:
    EngineLockServer(FtpEngine* engine, LockSide* side) : engine_(engine), side_(side) {}
    void Perform(const LockRequest& request, LockReply* reply);
    unsigned long NowMs() { return side_->NowMs(); }

private:
    int Fetch(const LockRequest& request, LockReply* reply);
    void Failed(LockReply* reply);

    FtpEngine* engine_;
    LockSide* side_;
};

#endif
