#include "lock_protocol.h"

#include <string.h>

namespace {

void CopyText(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    size_t n = text ? strlen(text) : 0;
    if (n >= size) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = '\0';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digits of the leading number, after white space and one sign.
size_t LeadingDigits(const char* bytes, size_t length)
{
    size_t i = 0;
    while (i < length && IsSpace(bytes[i])) ++i;
    if (i < length && (bytes[i] == '+' || bytes[i] == '-')) ++i;
    size_t first = i;
    while (i < length && bytes[i] >= '0' && bytes[i] <= '9') ++i;
    return i - first;
}

bool IsOk(const LockReply& r) { return r.kind == LOCK_REPLY_OK; }
bool IsLost(const LockReply& r) { return r.kind == LOCK_REPLY_LOST; }

} // namespace

CounterVerdict JudgeFetchedCounter(LockRule rule, const char* bytes, size_t got,
                                   unsigned long total, int sized, unsigned long size,
                                   unsigned long* number)
{
    unsigned long value = 0;
    int any = ParseCounterNumber(bytes, got, &value);
    if (number) *number = value;
    if (rule == LOCK_RULE_ALWAYS_REMOVE) return any ? COUNTER_WHOLE : COUNTER_NONE;
    // Fewer bytes than the server holds: a transfer cut short, whatever it says.
    if (sized && total < size) return COUNTER_PARTIAL;
    if (!any) return COUNTER_NONE;
    // Whole by the server's own size: any number counts, as atol reads it.
    if (sized) return COUNTER_WHOLE;
    // No size to tell: every client writes at least eight digits, so fewer
    // is a counter caught while another client rewrites it.
    if (LeadingDigits(bytes, got > (size_t)COUNTER_READ_BYTES ? (size_t)COUNTER_READ_BYTES : got) < (size_t)COUNTER_DIGITS)
        return COUNTER_PARTIAL;
    return COUNTER_WHOLE;
}

int ParseDirectoryReply(const char* reply, size_t length, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!reply || length < 5 || memcmp(reply, "257", 3) != 0) return 0;
    size_t i = 3;
    while (i < length && reply[i] != '"' && reply[i] != '\r' && reply[i] != '\n') ++i;
    if (i >= length || reply[i] != '"') return 0;
    size_t n = 0;
    for (++i; i < length; ++i) {
        char c = reply[i];
        if (c == '\r' || c == '\n') break;
        if (c == '"') {
            if (i + 1 < length && reply[i + 1] == '"') {
                ++i;
            } else {
                if (n == 0) return 0;
                out[n] = '\0';
                return 1;
            }
        }
        if (n + 1 >= size) break;
        out[n++] = c;
    }
    out[0] = '\0';
    return 0;
}

LockConfig DefaultLockConfig(LockTask task)
{
    LockConfig c;
    memset(&c, 0, sizeof c);
    c.rule = LOCK_RULE_PROVEN;
    c.task = task;
    c.waitMs = task == LOCK_TASK_COUNTER ? COUNTER_LOCK_WAIT_MS : SEND_LOCK_WAIT_MS;
    c.attempts = LOCK_ATTEMPTS;
    c.patienceMs = COUNTER_LOCK_PATIENCE_MS;
    c.staleRounds = LOCK_STALE_ROUNDS;
    c.confirmWaits = LOCK_CONFIRM_WAITS;
    c.claimRounds = LOCK_CLAIM_ROUNDS;
    c.checkBeforeRelease = 1;
    c.locking = 1;
    return c;
}

LockMachine::LockMachine(const LockConfig& config)
{
    // Every member is plain data: all of it starts at zero.
    memset(static_cast<void*>(this), 0, sizeof *this);
    config_ = config;
    if (config_.attempts < 1) config_.attempts = 1;
    // What a cut task left is copied: the caller's record may change meanwhile.
    if (config_.resume && config_.task == LOCK_TASK_COUNTER && config_.resume->cut) {
        from_ = *config_.resume;
        if (from_.numberMade) {
            numberMade_ = true;
            uploadSent_ = from_.uploadSent != 0;
            number_ = from_.number;
            CopyText(jobName_, sizeof jobName_, from_.jobName);
            CopyText(upload_, sizeof upload_, from_.upload);
            counterLength_ = from_.counterLength < sizeof counterText_ ? from_.counterLength : 0;
            memcpy(counterText_, from_.counterText, counterLength_);
            counterText_[counterLength_] = '\0';
            priorMissing_ = from_.priorMissing != 0;
            priorGot_ = from_.priorGot < (size_t)COUNTER_READ_BYTES ? from_.priorGot : (size_t)COUNTER_READ_BYTES;
            priorTotal_ = from_.priorTotal;
            memcpy(prior_, from_.prior, priorGot_);
        }
    }
    config_.resume = NULL;
    state_ = S_START;
    lock_ = LOCK_NOT_TAKEN;
    result_ = COUNTER_MADE;
    request_.op = LOCK_OP_NONE;
}

const LockRequest& LockMachine::Ask(State next, LockOp op, const char* name)
{
    state_ = next;
    memset(&request_, 0, sizeof request_);
    request_.op = op;
    CopyText(request_.name, sizeof request_.name, name);
    return request_;
}

void LockMachine::Keep(const LockReply& reply)
{
    CopyText(failureText_, sizeof failureText_, reply.text);
    failureCode_ = reply.code;
}

const LockRequest& LockMachine::Look(State next)
{
    Ask(next, LOCK_OP_GET_FILE, COUNTER_FILE_NAME);
    request_.look = 1;
    return request_;
}

// A fresh round of attempts at the lock, timed from now.
const LockRequest& LockMachine::NewRound(unsigned long nowMs)
{
    attempt_ = 0;
    roundStartMs_ = nowMs;
    return Ask(S_MKD, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
}

const LockRequest& LockMachine::Finish()
{
    // The claim goes last, after the lock it cleared and took is released:
    // until then another clearer would find the counter still and clear again.
    if (claimed_) return Unclaim(S_UNCLAIM);
    return Ask(S_END, LOCK_OP_DONE, "");
}

const LockRequest& LockMachine::Unclaim(State next)
{
    claimed_ = false;
    return Ask(next, LOCK_OP_REMOVE_DIR, LOCK_CLAIM_DIR_NAME);
}

// Back to waiting as if the lock had just been met: what was seen of the
// counter no longer counts.
void LockMachine::Forget()
{
    probed_ = false;
    stillRounds_ = 0;
    claimRefused_ = 0;
}

// A lock shown left over: cleared at once, or only by the holder of the
// clearers' claim.
const LockRequest& LockMachine::ClearLeftOver()
{
    if (config_.claimRounds <= 0) return Ask(S_CLEAR, LOCK_OP_REMOVE_DIR, LOCK_DIR_NAME);
    // Held since an earlier clearing: the counter was just seen still.
    if (claimed_) return Ask(S_CLAIM_CLEAR, LOCK_OP_REMOVE_DIR, LOCK_DIR_NAME);
    return Ask(S_CLAIM, LOCK_OP_MAKE_DIR, LOCK_CLAIM_DIR_NAME);
}

const LockRequest& LockMachine::FailLock(LockOutcome outcome)
{
    lock_ = outcome;
    if (outcome == LOCK_CANCELLED) result_ = COUNTER_CANCELLED;
    else if (outcome == LOCK_LOST) result_ = COUNTER_LOST;
    else result_ = COUNTER_NO_LOCK;
    return Finish();
}

const LockRequest& LockMachine::Lost(const LockReply& reply)
{
    Keep(reply);
    RecordCut(reply);
    makeUnanswered_ = state_ == S_MKD || state_ == S_CLAIM_TAKE;
    if (!taken_ && state_ <= S_UNCLAIM_WAITING) lock_ = LOCK_LOST;
    result_ = COUNTER_LOST;
    // Nothing more on a dead connection, not even the release. A claim
    // stays behind; the next clearers remove it once it was refused through
    // its rounds while the counter stood still.
    claimed_ = false;
    return Finish();
}

bool LockMachine::SameProbe(const LockReply& reply) const
{
    bool missing = reply.kind != LOCK_REPLY_OK;
    if (missing || probeMissing_) return missing == probeMissing_;
    return reply.total == probeTotal_ && reply.got == probeGot_ &&
           memcmp(reply.bytes, probe_, reply.got) == 0;
}

// The counter as seen now is what later looks are held against.
void LockMachine::KeepProbe(const LockReply& reply)
{
    probeMissing_ = reply.kind != LOCK_REPLY_OK;
    probeGot_ = probeMissing_ ? 0 : (reply.got > (size_t)COUNTER_READ_BYTES ? (size_t)COUNTER_READ_BYTES : reply.got);
    probeTotal_ = probeMissing_ ? 0 : reply.total;
    memcpy(probe_, reply.bytes, probeGot_);
    probed_ = true;
}

const LockRequest& LockMachine::Wait(State next, unsigned long waitMs)
{
    Ask(next, LOCK_OP_WAIT, "");
    request_.waitMs = waitMs;
    return request_;
}

bool LockMachine::ClearsLeftOver() const
{
    return config_.rule == LOCK_RULE_PROVEN && (config_.task == LOCK_TASK_COUNTER || config_.clearLeftOver);
}

const LockRequest& LockMachine::AfterFailedAttempt()
{
    // The counter as the round begins: the one sign of life a holder gives.
    if (ClearsLeftOver() && !probed_)
        return Look(S_PROBE_START);
    return Wait(S_WAIT, config_.waitMs);
}

const LockRequest& LockMachine::Took()
{
    taken_ = true;
    // Asked before the server made it: a waiter's rounds begin after that.
    takenMs_ = requestMs_;
    lock_ = LOCK_TAKEN;
    return AfterLock();
}

const LockRequest& LockMachine::AfterLock()
{
    if (config_.task == LOCK_TASK_COUNTER) return Fetch();
    return Finish();
}

const LockRequest& LockMachine::Fetch()
{
    if (config_.rule == LOCK_RULE_PROVEN) return Ask(S_FETCH_SIZE, LOCK_OP_SIZE, COUNTER_FILE_NAME);
    fetchSized_ = 0;
    return Ask(S_FETCH, LOCK_OP_GET_FILE, COUNTER_FILE_NAME);
}

const LockRequest& LockMachine::Upload()
{
    if (!upload_[0]) return PlainPut();
    uploadSent_ = true;
    Ask(S_UPLOAD, LOCK_OP_PUT_FILE, upload_);
    memcpy(request_.data, counterText_, counterLength_ + 1);
    request_.dataLength = counterLength_;
    return request_;
}

const LockRequest& LockMachine::RenameOver()
{
    Ask(S_RENAME, LOCK_OP_RENAME, upload_);
    CopyText(request_.name2, sizeof request_.name2, COUNTER_FILE_NAME);
    return request_;
}

const LockRequest& LockMachine::PlainPut()
{
    Ask(S_PLAIN_PUT, LOCK_OP_PUT_FILE, COUNTER_FILE_NAME);
    memcpy(request_.data, counterText_, counterLength_ + 1);
    request_.dataLength = counterLength_;
    return request_;
}

const LockRequest& LockMachine::Release()
{
    if (!config_.locking) return Finish();
    bool remove = config_.rule == LOCK_RULE_ALWAYS_REMOVE ? lock_ == LOCK_TAKEN || lock_ == LOCK_NOT_TAKEN
                                                         : taken_;
    if (!remove) return Finish();
    // A counter this client put and another has moved since: its lock was
    // taken for left over and another holds the one there now.
    if (config_.rule == LOCK_RULE_PROVEN && config_.checkBeforeRelease && counterPut_ &&
        state_ != S_RELEASE_CHECK)
        return Look(S_RELEASE_CHECK);
    return Ask(S_RELEASE, LOCK_OP_REMOVE_DIR, LOCK_DIR_NAME);
}

const LockRequest& LockMachine::Next(const LockReply* reply, unsigned long nowMs)
{
    LockReply none;
    if (!reply) {
        memset(&none, 0, sizeof none);
        reply = &none;
    }
    nowMs_ = nowMs;
    const LockRequest& q = Dispatch(*reply, nowMs);
    requestMs_ = nowMs;
    return q;
}

const LockRequest& LockMachine::Dispatch(const LockReply& r, unsigned long nowMs)
{
    // Each step handles the reply to the request its state made.
    switch (state_) {
    case S_START:           return OnStart();
    case S_MKD:             return OnMakeLock(r, nowMs);
    case S_PWD:             return OnCurrentDir(r);
    case S_PROBE_CWD:       return OnProbeDir(r);
    case S_CWD_BACK:        return OnDirBack(r);
    case S_PROBE_START:     return OnRoundProbe(r);
    case S_WAIT:            return OnWait(r);
    case S_PROBE_END:       return OnRoundEnd(r, nowMs);
    case S_CONFIRM_WAIT:    return OnConfirmWait(r);
    case S_CONFIRM_PROBE:   return OnConfirmProbe(r, nowMs);
    case S_CLAIM:           return OnClaim(r, nowMs);
    case S_CLEAR_CLAIM:     return OnClearClaim(r, nowMs);
    case S_CLAIM_LOOK:      return OnClaimLook(r);
    case S_CLAIM_CLEAR:     return OnClaimClear(r);
    case S_CLAIM_TAKE:      return OnClaimTake(r, nowMs);
    case S_UNCLAIM_WAITING: return OnUnclaimWaiting(r, nowMs);
    case S_CLEAR:           return OnClear(r, nowMs);
    case S_FETCH_SIZE:      return OnFetchSize(r);
    case S_FETCH:           return OnFetch(r);
    case S_FETCH_WAIT:      return OnFetchWait(r);
    case S_LOCAL:           return OnLocal(r);
    case S_UPLOAD:          return OnUpload(r);
    case S_UPLOAD_SIZE:     return OnUploadSize(r);
    case S_RENAME:          return OnRename(r);
    case S_DELETE_UPLOAD:   return OnDeleteUpload(r);
    case S_PLAIN_PUT:       return OnPlainPut(r);
    case S_PLAIN_SIZE:      return OnPlainSize(r);
    case S_RELEASE_CHECK:   return OnReleaseCheck(r);
    case S_RELEASE:         return OnRelease(r);
    case S_DROP_OLD_UPLOAD: return OnDropOldUpload(r);
    // The claim, if any, was let go on the way here: only the end is left.
    case S_UNCLAIM:
    case S_END:
    default:                return Finish();
    }
}

// A release alone needs no lock of its own; without locking the counter is
// fetched at once.
const LockRequest& LockMachine::OnStart()
{
    if (config_.task == LOCK_TASK_RELEASE) {
        taken_ = config_.taken != 0;
        lock_ = taken_ ? LOCK_TAKEN : LOCK_NOT_TAKEN;
        return Release();
    }
    if (from_.cut) return StartAfterCut();
    if (!config_.locking) return AfterLock();
    return Ask(S_MKD, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
}

// Going on from a counter task the connection cut off.
const LockRequest& LockMachine::StartAfterCut()
{
    if (from_.counterPut) {
        // The number is on the server: only a lock left by the cut is to go.
        resumed_ = RESUME_RELEASED;
        counterPut_ = true;
        result_ = COUNTER_MADE;
        if (!config_.locking || !from_.lockTaken) return Finish();
        if (nowMs_ - from_.takenMs >= OWN_LOCK_TRUST_MS) {
            // Another may have cleared it and hold the one there now: it is
            // left to the rules for a left-over lock, and said as left.
            releaseFailed_ = true;
            CopyText(releaseText_, sizeof releaseText_, from_.reason);
            return Finish();
        }
        taken_ = true;
        lock_ = LOCK_TAKEN;
        takenMs_ = from_.takenMs;
        ownAgain_ = true;
        return Release();
    }
    resuming_ = numberMade_;
    // Without the lock two clients may read one counter at any time: a
    // counter holding our number is taken for ours, and the job
    // directory's creation decides, as it does between any two.
    if (!config_.locking) {
        trustLanded_ = true;
        return AfterLock();
    }
    resumeMkd_ = from_.lockTaken != 0;
    return Ask(S_MKD, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
}

// The lock's creation: ours, or held by another (or refused outright).
const LockRequest& LockMachine::OnMakeLock(const LockReply& r, unsigned long nowMs)
{
    if (IsOk(r)) {
        // Ours afresh: the cut one was removed, by whom this client cannot
        // tell, so a counter holding our number proves nothing.
        resumeMkd_ = false;
        return Took();
    }
    if (IsLost(r)) return Lost(r);
    if (resumeMkd_) {
        resumeMkd_ = false;
        // Still there so soon after we made it: no waiter can have
        // cleared it yet, so it is the one the cut left, ours.
        if (nowMs - from_.takenMs < OWN_LOCK_TRUST_MS) {
            taken_ = true;
            lock_ = LOCK_TAKEN;
            takenMs_ = from_.takenMs;
            ownAgain_ = true;
            trustLanded_ = true;
            return Fetch();
        }
    }
    Keep(r);
    ++attempt_;
    if (!firstFailMs_ && !roundStartMs_) firstFailMs_ = roundStartMs_ = nowMs ? nowMs : 1;
    if (config_.rule == LOCK_RULE_PROVEN && !lockSeen_) {
        // Is it a lock at all? A creation refused for want of rights
        // leaves nothing there, and waiting would not change that.
        if (!savedDir_[0]) return Ask(S_PWD, LOCK_OP_CURRENT_DIR, "");
        return Ask(S_PROBE_CWD, LOCK_OP_CHANGE_DIR, LOCK_DIR_NAME);
    }
    return AfterFailedAttempt();
}

// Where to come back to after looking into the lock directory.
const LockRequest& LockMachine::OnCurrentDir(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (!IsOk(r) || !r.text[0]) {
        // No way back after looking: take it for a lock, as before.
        lockSeen_ = true;
        return AfterFailedAttempt();
    }
    CopyText(savedDir_, sizeof savedDir_, r.text);
    return Ask(S_PROBE_CWD, LOCK_OP_CHANGE_DIR, LOCK_DIR_NAME);
}

// Into the refused lock directory: there, it is a lock to wait for.
const LockRequest& LockMachine::OnProbeDir(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) {
        lockSeen_ = true;
        return Ask(S_CWD_BACK, LOCK_OP_CHANGE_DIR, savedDir_);
    }
    // Not there. Its holder may just have removed it, and another taken
    // it again: another creation at once, until the refusals in a row
    // are the server's answer.
    if (++refusedChecks_ >= LOCK_REFUSAL_LOOKS) return FailLock(LOCK_REFUSED);
    return Ask(S_MKD, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
}

// Back out of the lock directory, to wait for the lock.
const LockRequest& LockMachine::OnDirBack(const LockReply& r)
{
    if (!IsOk(r)) {
        // Left inside the lock directory: this connection is of no use.
        Keep(r);
        result_ = COUNTER_LOST;
        lock_ = LOCK_LOST;
        return Finish();
    }
    return AfterFailedAttempt();
}

// The counter as the round began, then the round's first wait.
const LockRequest& LockMachine::OnRoundProbe(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    KeepProbe(r);
    return Wait(S_WAIT, config_.waitMs);
}

// After a wait another attempt, until the round is used up.
const LockRequest& LockMachine::OnWait(const LockReply& r)
{
    if (r.kind == LOCK_REPLY_CANCELLED) return FailLock(LOCK_CANCELLED);
    if (attempt_ < config_.attempts) return Ask(S_MKD, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
    if (!ClearsLeftOver()) {
        lock_ = LOCK_NOT_TAKEN;
        if (config_.task == LOCK_TASK_COUNTER) return Fetch();
        return Finish();
    }
    return Look(S_PROBE_END);
}

// The counter as the round ended: moved, the lock is alive; still round
// after round, it is left over.
const LockRequest& LockMachine::OnRoundEnd(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    unsigned long round = nowMs - roundStartMs_;
    bool still = SameProbe(r);
    if (still && round >= (unsigned long)(config_.attempts - 1) * config_.waitMs &&
        ++stillRounds_ >= config_.staleRounds) {
        // There round after round, and nobody moved the counter: left by
        // a client that stopped half-way, once it stands a while longer.
        if (config_.confirmWaits <= 0) return ClearLeftOver();
        return Wait(S_CONFIRM_WAIT, config_.waitMs * (unsigned long)config_.confirmWaits);
    }
    if (nowMs - firstFailMs_ >= config_.patienceMs) return FailLock(LOCK_STILL_HELD);
    // Others are taking it in turn, or not long enough: another round.
    if (!still) stillRounds_ = claimRefused_ = 0;
    KeepProbe(r);
    // The waiter that took the lock we cleared has moved the counter:
    // the claim has done its part.
    if (!still && claimed_) return Unclaim(S_UNCLAIM_WAITING);
    return NewRound(nowMs);
}

// The longer wait before a clearing, then the counter once more.
const LockRequest& LockMachine::OnConfirmWait(const LockReply& r)
{
    if (r.kind == LOCK_REPLY_CANCELLED) return FailLock(LOCK_CANCELLED);
    return Look(S_CONFIRM_PROBE);
}

// Still the same after the longer wait: the lock is cleared.
const LockRequest& LockMachine::OnConfirmProbe(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    if (SameProbe(r)) return ClearLeftOver();
    // Someone is inside after all: a new round from this counter.
    KeepProbe(r);
    stillRounds_ = claimRefused_ = 0;
    return NewRound(nowMs);
}

// The clearers' claim: only its holder clears the left-over lock.
const LockRequest& LockMachine::OnClaim(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) {
        claimed_ = true;
        claimRefused_ = 0;
        // The counter once more, now that no other clearer can be between.
        return Look(S_CLAIM_LOOK);
    }
    // Another clearer is at it, and will move the counter: wait and see.
    // Refused round after round while the counter stands still, the
    // claim was left by a clearer that stopped.
    if (++claimRefused_ >= config_.claimRounds) return Ask(S_CLEAR_CLAIM, LOCK_OP_REMOVE_DIR, LOCK_CLAIM_DIR_NAME);
    // A fresh look as the round begins: the clearer inside moves it.
    probed_ = false;
    return NewRound(nowMs);
}

// A claim left by a stopped clearer removed: ours to take now.
const LockRequest& LockMachine::OnClearClaim(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    claimRefused_ = 0;
    // Gone already: another clearer was quicker, and goes first.
    if (!IsOk(r)) {
        probed_ = false;
        return NewRound(nowMs);
    }
    return Ask(S_CLAIM, LOCK_OP_MAKE_DIR, LOCK_CLAIM_DIR_NAME);
}

// Under the claim, the counter still as the rounds saw it: clear the lock.
const LockRequest& LockMachine::OnClaimLook(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (SameProbe(r)) return Ask(S_CLAIM_CLEAR, LOCK_OP_REMOVE_DIR, LOCK_DIR_NAME);
    // Moved since the still rounds: a clearer was inside before us.
    Forget();
    KeepProbe(r);
    return Unclaim(S_UNCLAIM_WAITING);
}

// The left-over lock removed (or gone already): take it at once.
const LockRequest& LockMachine::OnClaimClear(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) ++cleared_;
    return Ask(S_CLAIM_TAKE, LOCK_OP_MAKE_DIR, LOCK_DIR_NAME);
}

// The lock taken right after clearing it, or a waiter was quicker.
const LockRequest& LockMachine::OnClaimTake(const LockReply& r, unsigned long nowMs)
{
    if (IsOk(r)) return Took();
    if (IsLost(r)) return Lost(r);
    // Taken by a waiter in the moment between: its turn, ours later. The
    // claim stays until that waiter is seen to move the counter (or ours
    // is released); let go now, another clearer would find the counter
    // still and clear the waiter's lock.
    Forget();
    return NewRound(nowMs);
}

// The claim let go while still waiting: on with the rounds.
const LockRequest& LockMachine::OnUnclaimWaiting(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    return NewRound(nowMs);
}

// A left-over lock cleared without a claim: rounds anew, from nothing seen.
const LockRequest& LockMachine::OnClear(const LockReply& r, unsigned long nowMs)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) ++cleared_;
    probed_ = false;
    stillRounds_ = 0;
    return NewRound(nowMs);
}

// The counter's size, to tell a whole fetch from a short one.
const LockRequest& LockMachine::OnFetchSize(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    fetchSized_ = IsOk(r) && r.sized;
    fetchSize_ = fetchSized_ ? r.size : 0;
    return Ask(S_FETCH, LOCK_OP_GET_FILE, COUNTER_FILE_NAME);
}

// The fetched counter: whole, none, or short and fetched again.
const LockRequest& LockMachine::OnFetch(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    bool ok = IsOk(r);
    fetched_ = 0;
    // A counter the server has a size for, whose fetch failed: there is
    // one, and the working copy must not stand in for it.
    const bool judged = ok || fetchSized_;
    unsigned long n = 0;
    CounterVerdict v = COUNTER_NONE;
    if (judged) {
        v = ok ? JudgeFetchedCounter(config_.rule, r.bytes, r.got, r.total, fetchSized_, fetchSize_, &n)
               : COUNTER_PARTIAL;
        if (v == COUNTER_PARTIAL) {
            shortTotal_ = ok ? r.total : 0;
            CopyText(fetchFailure_, sizeof fetchFailure_, ok ? "" : r.text);
            shortSize_ = fetchSized_ ? fetchSize_ : 0;
            if (++fetchTries_ >= COUNTER_FETCH_ATTEMPTS) {
                result_ = COUNTER_SHORT;
                return Release();
            }
            return Wait(S_FETCH_WAIT, config_.waitMs);
        }
    }
    if (resuming_) return OnResumedFetch(r, v, n);
    if (judged) {
        noNumber_ = v == COUNTER_NONE;
        if (v == COUNTER_WHOLE) {
            fetched_ = 1;
            number_ = n;
        }
    }
    KeepPrior(r);
    Ask(S_LOCAL, LOCK_OP_LOCAL_COUNTER, "");
    request_.fetched = fetched_;
    request_.number = number_;
    return request_;
}

// A wait between fetches of a short counter.
const LockRequest& LockMachine::OnFetchWait(const LockReply& r)
{
    if (r.kind == LOCK_REPLY_CANCELLED) {
        result_ = COUNTER_CANCELLED;
        return Release();
    }
    return Fetch();
}

// The working copy gave the number to go on from: the next one is made.
const LockRequest& LockMachine::OnLocal(const LockReply& r)
{
    if (r.kind == LOCK_REPLY_CANCELLED) {
        result_ = COUNTER_CANCELLED;
        return Release();
    }
    if (!IsOk(r)) {
        Keep(r);
        result_ = COUNTER_LOCAL_ERROR;
        return Release();
    }
    number_ = NextJobNumber(fetched_ ? number_ : r.number);
    counterLength_ = (size_t)FormatCounterText(counterText_, sizeof counterText_, number_);
    FormatJobDirName(jobName_, sizeof jobName_, number_, config_.suffix);
    BuildCounterUploadName(upload_, sizeof upload_, jobName_);
    numberMade_ = true;
    result_ = COUNTER_MADE;
    // The upload of the number a cut task gave up is ours alone: it goes.
    if (from_.uploadSent && from_.upload[0] && strcmp(from_.upload, upload_) != 0)
        return Ask(S_DROP_OLD_UPLOAD, LOCK_OP_DELETE, from_.upload);
    return Upload();
}

const LockRequest& LockMachine::OnDropOldUpload(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    from_.uploadSent = 0;
    return Upload();
}

// The counter after a cut, against the number the cut task made and the
// counter it had found.
const LockRequest& LockMachine::OnResumedFetch(const LockReply& r, CounterVerdict v, unsigned long n)
{
    resuming_ = false;
    if (trustLanded_ && v == COUNTER_WHOLE && n == number_) {
        resumed_ = RESUME_LANDED;
        counterPut_ = true;
        result_ = COUNTER_MADE;
        return Release();
    }
    if (SamePrior(r)) {
        resumed_ = RESUME_PUT_AGAIN;
        result_ = COUNTER_MADE;
        return Upload();
    }
    // Moved by another client: the cut number is given up for a new one.
    resumed_ = RESUME_FRESH;
    numberMade_ = uploadSent_ = false;
    if (ownAgain_) {
        // Then the lock there is not surely ours either: never removed,
        // it is waited for as another's.
        ownAgain_ = false;
        taken_ = false;
        lock_ = LOCK_NOT_TAKEN;
        lockSeen_ = true;
        Forget();
        return NewRound(nowMs_);
    }
    return OnFetch(r);
}

void LockMachine::KeepPrior(const LockReply& r)
{
    priorMissing_ = !IsOk(r);
    priorGot_ = priorMissing_ ? 0 : (r.got > (size_t)COUNTER_READ_BYTES ? (size_t)COUNTER_READ_BYTES : r.got);
    priorTotal_ = priorMissing_ ? 0 : r.total;
    memcpy(prior_, r.bytes, priorGot_);
}

bool LockMachine::SamePrior(const LockReply& r) const
{
    bool missing = !IsOk(r);
    if (missing || priorMissing_) return missing == priorMissing_;
    return r.total == priorTotal_ && r.got == priorGot_ && memcmp(r.bytes, prior_, r.got) == 0;
}

void LockMachine::RecordCut(const LockReply& reply)
{
    memset(&cut_, 0, sizeof cut_);
    if (config_.task != LOCK_TASK_COUNTER) return;
    // A lock the cut task still meant to check as its own stays so.
    const bool keptLock = !taken_ && resumeMkd_ && from_.lockTaken;
    cut_.locking = config_.locking;
    cut_.lockTaken = taken_ || keptLock;
    cut_.takenMs = taken_ ? takenMs_ : from_.takenMs;
    cut_.numberMade = numberMade_;
    cut_.uploadSent = uploadSent_;
    cut_.counterPut = counterPut_;
    cut_.cut = cut_.lockTaken || numberMade_;
    if (numberMade_) {
        cut_.number = number_;
        CopyText(cut_.jobName, sizeof cut_.jobName, jobName_);
        CopyText(cut_.upload, sizeof cut_.upload, upload_);
        memcpy(cut_.counterText, counterText_, counterLength_ + 1);
        cut_.counterLength = counterLength_;
        cut_.priorMissing = priorMissing_;
        cut_.priorGot = priorGot_;
        cut_.priorTotal = priorTotal_;
        memcpy(cut_.prior, prior_, priorGot_);
    }
    CopyText(cut_.reason, sizeof cut_.reason, reply.text);
}

// The new counter under its own name, checked before it replaces the old.
const LockRequest& LockMachine::OnUpload(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (!IsOk(r)) return PlainPut();
    if (config_.rule == LOCK_RULE_PROVEN) return Ask(S_UPLOAD_SIZE, LOCK_OP_SIZE, upload_);
    return RenameOver();
}

// The upload's size: stored short although confirmed, never renamed over
// the counter.
const LockRequest& LockMachine::OnUploadSize(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r) && r.sized && r.size != counterLength_) {
        if (++putTries_ < COUNTER_PUT_ATTEMPTS) return Upload();
        putTries_ = -1;   // the delete ends the put
        return Ask(S_DELETE_UPLOAD, LOCK_OP_DELETE, upload_);
    }
    return RenameOver();
}

// The rename over the counter, or the plain put where the server refuses it.
const LockRequest& LockMachine::OnRename(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) {
        counterPut_ = true;
        return Release();
    }
    // A server that will not rename onto an existing name: the plain put.
    putTries_ = 0;
    return Ask(S_DELETE_UPLOAD, LOCK_OP_DELETE, upload_);
}

// The upload deleted: the put given up, or made plainly instead.
const LockRequest& LockMachine::OnDeleteUpload(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (putTries_ < 0) return Release();
    return PlainPut();
}

// The counter put under its own name: checked by its size where the rule asks.
const LockRequest& LockMachine::OnPlainPut(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (!IsOk(r)) return Release();
    if (config_.rule == LOCK_RULE_PROVEN) return Ask(S_PLAIN_SIZE, LOCK_OP_SIZE, COUNTER_FILE_NAME);
    counterPut_ = true;
    return Release();
}

// The plainly put counter's size: short, it is put once more.
const LockRequest& LockMachine::OnPlainSize(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r) && r.sized && r.size != counterLength_) {
        if (++putTries_ < COUNTER_PUT_ATTEMPTS) return PlainPut();
        return Release();
    }
    counterPut_ = true;
    return Release();
}

// The counter just before the release: another's number there says our lock
// was cleared and the one there now is theirs.
const LockRequest& LockMachine::OnReleaseCheck(const LockReply& r)
{
    if (IsLost(r)) return Lost(r);
    if (IsOk(r)) {
        // Only a whole counter of another number tells: one that came
        // short says nothing, and the lock is released as usual.
        unsigned long seen = 0;
        if (JudgeFetchedCounter(config_.rule, r.bytes, r.got, r.total, 0, 0, &seen) == COUNTER_WHOLE &&
            seen != number_) {
            releaseSkipped_ = true;
            return Finish();
        }
    }
    return Release();
}

// The release's outcome is kept for the caller; the claim goes after it.
const LockRequest& LockMachine::OnRelease(const LockReply& r)
{
    if (!IsOk(r)) {
        releaseFailed_ = true;
        CopyText(releaseText_, sizeof releaseText_, r.text);
    }
    // Nothing more on a dead connection: the claim is left to the next
    // clearers, the lock to the next connection.
    if (IsLost(r)) {
        claimed_ = false;
        RecordCut(r);
    }
    return Finish();
}

void RunLockMachine(LockMachine* machine, LockServer* server)
{
    const LockRequest* request = &machine->Next(NULL, server->NowMs());
    while (request->op != LOCK_OP_DONE) {
        LockReply reply;
        memset(&reply, 0, sizeof reply);
        server->Perform(*request, &reply);
        request = &machine->Next(&reply, server->NowMs());
    }
}
