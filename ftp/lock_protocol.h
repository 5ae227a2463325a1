// The lock directory and the shared job counter as one state machine, the
// same in the program and in the simulator of bench/sim. Portable: no
// platform headers.
//
// What goes over the wire is what every client of the server speaks: "MKD
// lock.lck" takes the lock, "RMD lock.lck" releases it; under it the counter
// "latest.num" is fetched, the next number ("%08lu") goes up under a name of
// its own ("latest.num." + the job directory name) and is renamed over the
// counter, or put plainly where the server refuses the rename. Besides those
// the machine only reads: SIZE of the counter and of the upload, and, once,
// whether a refused lock directory is there at all (PWD, CWD into it, CWD
// back).
//
// One name more is this program's own: a client that is about to clear a
// left-over "lock.lck" first takes "lock.clr" (MKD), so that of two waiters
// that found the same lock left over only one clears it; the other would
// otherwise remove the first one's new lock. Clients that never clear never
// touch it.
//
// A counter task whose connection is cut leaves what it had done (Cut()):
// the next connection's task goes on from it, so that a job's number is
// taken once, and never removes a lock it cannot show to be its own.
//
// The machine asks for one server operation at a time (LockRequest) and is
// told what it gave (LockReply): the driver performs it, by the FTP engine in the
// program, against a model server in the simulator.
#ifndef VARNEL_FTP_LOCK_PROTOCOL_H
#define VARNEL_FTP_LOCK_PROTOCOL_H

#include <stddef.h>

#include "job_number.h"

// The lock directory's timing: attempts per round, and the wait after each
// failed one (the last of a round included).
enum { LOCK_ATTEMPTS = 10, COUNTER_LOCK_WAIT_MS = 1000, SEND_LOCK_WAIT_MS = 3000 };
// A counter lock that others keep taking (the counter moves) is waited for
// this long in all before the attempt gives up; one that stays unchanged for
// a whole round is left over and is cleared.
enum { COUNTER_LOCK_PATIENCE_MS = 120000 };
// Rounds a counter lock must stay through, the counter standing still,
// before it counts as left over: longer than any real hold, slow replies
// included (bench/sim shows what one round costs).
enum { LOCK_STALE_ROUNDS = 3 };
// Before it clears one, the counter must stand still for this many waits
// more: another waiter may have cleared the same lock a moment ago and be
// inside now, about to move the counter.
enum { LOCK_CONFIRM_WAITS = 3 };
// The clearers' own lock directory, and the still rounds through which a
// claim may be refused before it counts as left by a clearer that stopped
// (a live clearer holds it for a few commands only).
#define LOCK_CLAIM_DIR_NAME "lock.clr"
enum { LOCK_CLAIM_ROUNDS = 2 };
// A creation refused with no lock there afterwards, this many times in a
// row, is the server's refusal: a busy lock can be let go between the
// refusal and the look, but hardly this many times running.
enum { LOCK_REFUSAL_LOOKS = 3 };
// Fetches of a counter caught short before the attempt gives up.
enum { COUNTER_FETCH_ATTEMPTS = 3 };
// Puts of a counter that the server holds short before giving up the put.
enum { COUNTER_PUT_ATTEMPTS = 2 };
// Digits of a whole counter: every client writes "%08lu".
enum { COUNTER_DIGITS = 8 };

enum { LOCK_NAME_SIZE = 260, LOCK_TEXT_SIZE = 256 };
// How long after its creation a lock this client took is still its own for
// certain when the connection was cut: the least time a waiter under these
// rules takes to find a still lock left over (its rounds, before the
// confirming waits), less the time the work under it then takes. Past it
// the lock may be cleared, and another's.
enum { OWN_LOCK_WORK_MS = 10000 };
enum { OWN_LOCK_TRUST_MS = LOCK_STALE_ROUNDS * (LOCK_ATTEMPTS - 1) * COUNTER_LOCK_WAIT_MS - OWN_LOCK_WORK_MS };

// Which rule the machine follows for a lock it could not take.
enum LockRule {
    // After the attempts go on without it, and remove "lock.lck" at the end
    // whether or not this client took it (the older clients' rule).
    LOCK_RULE_ALWAYS_REMOVE,
    // Remove only the lock this client took; a counter lock is cleared only
    // when it stayed through a whole round while the counter did not move.
    // A creation refused while no lock is there fails at once.
    LOCK_RULE_PROVEN
};

enum LockTask {
    LOCK_TASK_COUNTER,   // lock, fetch, next number, put, release
    LOCK_TASK_TAKE,      // only take the lock (a send's)
    LOCK_TASK_RELEASE    // only release it
};

enum LockOp {
    LOCK_OP_NONE,
    LOCK_OP_MAKE_DIR,       // name
    LOCK_OP_REMOVE_DIR,     // name
    LOCK_OP_CURRENT_DIR,    // reply.text: the current directory
    LOCK_OP_CHANGE_DIR,     // name
    LOCK_OP_SIZE,           // name: reply.sized and reply.size
    LOCK_OP_GET_FILE,       // name: reply.bytes, reply.got, reply.total
    LOCK_OP_PUT_FILE,       // name, data of dataLength bytes
    LOCK_OP_RENAME,         // name to name2
    LOCK_OP_DELETE,         // name
    LOCK_OP_LOCAL_COUNTER,  // the working copy: number in (fetched 1) or out
    LOCK_OP_WAIT,           // waitMs, with the windows served; may be cancelled
    LOCK_OP_DONE
};

struct LockRequest {
    LockOp op;
    char name[LOCK_NAME_SIZE];
    char name2[LOCK_NAME_SIZE];
    char data[COUNTER_TEXT_SIZE];
    size_t dataLength;
    unsigned long waitMs;
    int look;                 // GET_FILE: only a look at the counter, not its transfer
    int fetched;              // LOCAL_COUNTER: 1 when number is the server's
    unsigned long number;     // LOCAL_COUNTER: the server's number
};

enum LockReplyKind {
    LOCK_REPLY_OK,
    LOCK_REPLY_REFUSED,     // the server answered no (its words in text)
    LOCK_REPLY_LOST,        // timed out or the connection broke: no more calls
    LOCK_REPLY_CANCELLED,   // the user cancelled (a wait, a local wait)
    LOCK_REPLY_LOCAL_ERROR  // the working copy could not be used (code)
};

struct LockReply {
    LockReplyKind kind;
    unsigned long code;             // the driver's error code, for its own words
    char text[LOCK_TEXT_SIZE];      // the reply in words, taken right after the call
    char bytes[COUNTER_READ_BYTES + 1];  // GET_FILE: the first bytes, NUL-ended
    size_t got;                     // GET_FILE: bytes kept in bytes
    unsigned long total;            // GET_FILE: bytes that arrived in all
    int sized;                      // SIZE: 1 when the server answered a size
    unsigned long size;
    unsigned long number;           // LOCAL_COUNTER: the number to go on from
};

// How a task ended.
enum LockOutcome {
    LOCK_TAKEN,        // this client created "lock.lck"
    LOCK_NOT_TAKEN,    // still held after every attempt: going on without it
    LOCK_CANCELLED,    // the user cancelled during a wait
    LOCK_LOST,         // the connection timed out or was lost
    LOCK_REFUSED,      // the server refused the creation and no lock is there
    LOCK_STILL_HELD    // others kept it past the patience: no number
};

enum CounterResult {
    COUNTER_MADE,           // number and name made (the put may have failed)
    COUNTER_NO_LOCK,        // see LockOutcome: refused, still held, lost, cancelled
    COUNTER_SHORT,          // the server's counter came short every time
    COUNTER_LOCAL_ERROR,    // the working copy could not be used
    COUNTER_LOST,           // the connection was lost on the way
    COUNTER_CANCELLED
};

// Whether fetched counter bytes count, and the number they hold.
enum CounterVerdict {
    COUNTER_WHOLE,     // every byte the server's SIZE names; without a SIZE, eight digits
    COUNTER_NONE,      // no digits at all: as if there were no counter
    COUNTER_PARTIAL    // fewer bytes than announced, or digits cut short
};
// `sized`/`size`: the server's SIZE of the counter; `total`: bytes that
// arrived; `bytes`, `got`: the first of them. Under the older rule every
// counter with a digit counts.
CounterVerdict JudgeFetchedCounter(LockRule rule, const char* bytes, size_t got,
                                   unsigned long total, int sized, unsigned long size,
                                   unsigned long* number);

// The directory in a reply to PWD, 257 "/a ""quoted"" dir" is current: the
// text between the first quote and its closing one, doubled quotes read as
// one. 0, leaving out empty, when the reply is no 257 with a quoted name or
// the name does not fit out.
int ParseDirectoryReply(const char* reply, size_t length, char* out, size_t size);

// What a counter task cut off with its connection leaves for the next
// connection: the lock it took, the number it made and the counter it found.
struct CounterCut {
    int cut;                       // something to go on from
    int locking;
    int lockTaken;                 // this client's MKD of the lock was answered yes
    unsigned long takenMs;         // when that MKD was asked, on the driver's clock
    int numberMade;                // the number, names and counter text are made
    int uploadSent;                // the upload under its own name was asked for
    int counterPut;                // the new counter was confirmed on the server
    unsigned long number;
    char jobName[JOB_NAME_SIZE];
    char upload[COUNTER_UPLOAD_NAME_SIZE];
    char counterText[COUNTER_TEXT_SIZE];
    size_t counterLength;
    // The counter as it was fetched before the number was made.
    int priorMissing;
    size_t priorGot;
    unsigned long priorTotal;
    char prior[COUNTER_READ_BYTES + 1];
    char reason[LOCK_TEXT_SIZE];   // the lost reply in words
};

// How a counter task after a cut settled the number of the cut one.
enum CounterResume {
    RESUME_NONE,       // nothing to go on from, or no counter seen yet
    RESUME_LANDED,     // the cut put had reached the server: the number kept
    RESUME_PUT_AGAIN,  // the counter as it was before: put again, the number kept
    RESUME_FRESH,      // in doubt (moved, or under a lock not surely ours): a new number
    RESUME_RELEASED    // the number was put before the cut: only the lock was left
};

struct LockConfig {
    LockRule rule;
    LockTask task;
    unsigned long waitMs;        // after each failed attempt
    int attempts;                // per round
    unsigned long patienceMs;    // counter lock: all rounds together
    int staleRounds;             // counter lock: rounds unchanged before clearing
    int confirmWaits;            // and waits more before the removal (0: none)
    int claimRounds;             // 0: clear without "lock.clr"; else its refusals before it is left over
    int checkBeforeRelease;      // a lock whose counter another has moved is not removed
    int locking;                 // 0: FtpLock off, the counter without the lock
    int taken;                   // RELEASE: whether the take had taken it
    unsigned long suffix;        // the 12-bit value of the job directory name
    // COUNTER: what a task of this run cut off left (null: a fresh task).
    // A lock it took is its own again when it is still there within
    // OWN_LOCK_TRUST_MS of its creation; under it the counter tells whether
    // the cut put landed (our number), did not (the counter as it was: put
    // again), or neither (a new number, as a fresh task takes it). Without
    // locking a counter holding our number counts as landed: the job
    // directory's creation settles it, as for any two unlocked clients.
    const CounterCut* resume;
    // TAKE: a lock there is waited for as the counter's is, and cleared
    // once shown left over (a lock this client may have made itself, its
    // creation's answer lost in a cut).
    int clearLeftOver;
};

// The defaults of the program for a task.
LockConfig DefaultLockConfig(LockTask task);

class LockMachine {
public:
    explicit LockMachine(const LockConfig& config);

    // The next operation: first call with reply null, then with what the
    // last one gave and the driver's clock in milliseconds.
    const LockRequest& Next(const LockReply* reply, unsigned long nowMs);

    bool Done() const { return request_.op == LOCK_OP_DONE; }
    LockOutcome Lock() const { return lock_; }
    bool Taken() const { return taken_; }
    CounterResult Result() const { return result_; }
    unsigned long Number() const { return number_; }
    const char* JobName() const { return jobName_; }
    // The words and code of the reply that decided a failure (a refused
    // lock, a lost connection, a local error, a short counter's SIZE).
    const char* FailureText() const { return failureText_; }
    unsigned long FailureCode() const { return failureCode_; }
    // Whether the release was left out because the counter showed another
    // client inside (this client's lock had been cleared from under it).
    bool ReleaseSkipped() const { return releaseSkipped_; }
    // Whether a left-over lock was cleared, and whether our release failed
    // (with the server's words in ReleaseText).
    int Cleared() const { return cleared_; }
    bool ReleaseFailed() const { return releaseFailed_; }
    const char* ReleaseText() const { return releaseText_; }
    // Whether the counter was put whole (renamed or plain); 0 says why not
    // only through the counter not moving.
    bool CounterPut() const { return counterPut_; }
    // Whether the last fetch brought a counter without any number.
    bool FetchedNoNumber() const { return noNumber_; }
    // What a lost connection left (LOCK_TASK_COUNTER), for the next one.
    const CounterCut& Cut() const { return cut_; }
    CounterResume Resumed() const { return resumed_; }
    // A lock left by the cut found there and taken for this client's own.
    bool OwnLockAgain() const { return ownAgain_; }
    // Lost with the lock's creation asked and unanswered: made or not,
    // nobody can tell.
    bool MakeUnanswered() const { return makeUnanswered_; }
    // What a short fetch looked like: bytes that arrived and the size.
    unsigned long ShortTotal() const { return shortTotal_; }
    unsigned long ShortSize() const { return shortSize_; }
    // COUNTER_SHORT: the last fetch's failure in words, when the fetch failed
    // rather than came short; else empty.
    const char* FetchFailure() const { return fetchFailure_; }

private:
    // One state per request in flight, named for it. Lost() relies on the
    // order: the states up to S_UNCLAIM_WAITING come before the lock is had.
    enum State {
        S_START, S_MKD, S_PWD, S_PROBE_CWD, S_CWD_BACK, S_PROBE_START, S_WAIT, S_PROBE_END,
        S_CONFIRM_WAIT, S_CONFIRM_PROBE, S_CLEAR, S_CLAIM, S_CLEAR_CLAIM, S_CLAIM_LOOK, S_CLAIM_CLEAR,
        S_CLAIM_TAKE, S_UNCLAIM_WAITING, S_UNCLAIM, S_FETCH_SIZE, S_FETCH, S_FETCH_WAIT, S_LOCAL, S_UPLOAD, S_UPLOAD_SIZE,
        S_RENAME, S_DELETE_UPLOAD, S_PLAIN_PUT, S_PLAIN_SIZE, S_RELEASE_CHECK, S_RELEASE, S_DROP_OLD_UPLOAD, S_END
    };

    // The steps, one per state: each takes the reply to that state's request.
    const LockRequest& OnStart();
    const LockRequest& OnMakeLock(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnCurrentDir(const LockReply& r);
    const LockRequest& OnProbeDir(const LockReply& r);
    const LockRequest& OnDirBack(const LockReply& r);
    const LockRequest& OnRoundProbe(const LockReply& r);
    const LockRequest& OnWait(const LockReply& r);
    const LockRequest& OnRoundEnd(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnConfirmWait(const LockReply& r);
    const LockRequest& OnConfirmProbe(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnClaim(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnClearClaim(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnClaimLook(const LockReply& r);
    const LockRequest& OnClaimClear(const LockReply& r);
    const LockRequest& OnClaimTake(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnUnclaimWaiting(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnClear(const LockReply& r, unsigned long nowMs);
    const LockRequest& OnFetchSize(const LockReply& r);
    const LockRequest& OnFetch(const LockReply& r);
    const LockRequest& OnFetchWait(const LockReply& r);
    const LockRequest& OnLocal(const LockReply& r);
    const LockRequest& OnUpload(const LockReply& r);
    const LockRequest& OnUploadSize(const LockReply& r);
    const LockRequest& OnRename(const LockReply& r);
    const LockRequest& OnDeleteUpload(const LockReply& r);
    const LockRequest& OnPlainPut(const LockReply& r);
    const LockRequest& OnPlainSize(const LockReply& r);
    const LockRequest& OnReleaseCheck(const LockReply& r);
    const LockRequest& OnRelease(const LockReply& r);
    const LockRequest& OnDropOldUpload(const LockReply& r);
    const LockRequest& Dispatch(const LockReply& r, unsigned long nowMs);
    const LockRequest& StartAfterCut();
    const LockRequest& OnResumedFetch(const LockReply& r, CounterVerdict v, unsigned long n);
    void RecordCut(const LockReply& reply);
    void KeepPrior(const LockReply& reply);
    bool SamePrior(const LockReply& reply) const;

    // What the steps share: the next request, and the moves between them.
    const LockRequest& Ask(State next, LockOp op, const char* name);
    const LockRequest& Wait(State next, unsigned long waitMs);
    const LockRequest& AfterFailedAttempt();
    const LockRequest& AfterLock();
    const LockRequest& Took();
    const LockRequest& Fetch();
    const LockRequest& Upload();
    const LockRequest& RenameOver();
    const LockRequest& PlainPut();
    const LockRequest& Release();
    const LockRequest& NewRound(unsigned long nowMs);
    const LockRequest& ClearLeftOver();
    const LockRequest& Unclaim(State next);
    void Forget();
    const LockRequest& Finish();
    const LockRequest& Look(State next);
    const LockRequest& FailLock(LockOutcome outcome);
    const LockRequest& Lost(const LockReply& reply);
    void Keep(const LockReply& reply);
    bool SameProbe(const LockReply& reply) const;
    void KeepProbe(const LockReply& reply);

    LockConfig config_;
    LockRequest request_;
    State state_;
    LockOutcome lock_;
    CounterResult result_;
    bool taken_;
    int attempt_;            // in this round
    int refusedChecks_;      // creations refused while no lock was there
    bool lockSeen_;          // a refused creation found the lock there
    bool probed_;            // the counter is known as this round began
    int stillRounds_;        // rounds through which the counter stood still
    bool claimed_;           // this client holds "lock.clr"
    int claimRefused_;       // claims refused while the counter stood still
    bool noNumber_;
    unsigned long firstFailMs_, roundStartMs_;
    bool probeMissing_;
    char probe_[COUNTER_READ_BYTES + 1];
    size_t probeGot_;
    unsigned long probeTotal_;
    char savedDir_[LOCK_NAME_SIZE];
    int fetchTries_, putTries_;
    int fetchSized_;
    unsigned long fetchSize_;
    int fetched_;
    unsigned long number_;
    char jobName_[JOB_NAME_SIZE];
    char upload_[COUNTER_UPLOAD_NAME_SIZE];
    char counterText_[COUNTER_TEXT_SIZE];
    size_t counterLength_;
    char failureText_[LOCK_TEXT_SIZE];
    unsigned long failureCode_;
    int cleared_;
    bool releaseFailed_, releaseSkipped_;
    char releaseText_[LOCK_TEXT_SIZE];
    bool counterPut_;
    unsigned long shortTotal_, shortSize_;
    char fetchFailure_[LOCK_TEXT_SIZE];
    // Going on after a cut: what the cut task left, and how it is settled.
    CounterCut from_;
    CounterCut cut_;
    CounterResume resumed_;
    bool resuming_;         // the cut number is still to be settled by the counter
    bool trustLanded_;      // our number in the counter is ours (the lock was ours throughout)
    bool resumeMkd_;        // the next refused MKD may be the cut task's own lock
    bool ownAgain_;
    bool makeUnanswered_;
    bool ClearsLeftOver() const;
    bool numberMade_, uploadSent_;
    unsigned long requestMs_, takenMs_, nowMs_;
    bool priorMissing_;
    size_t priorGot_;
    unsigned long priorTotal_;
    char prior_[COUNTER_READ_BYTES + 1];
};

// The driver's side as calls: what the program implements over its FTP
// engine (lock_engine.h).
class LockServer {
public:
    virtual ~LockServer() {}
    // Performs `request` and fills `reply` (zeroed before the call).
    virtual void Perform(const LockRequest& request, LockReply* reply) = 0;
    // The driver's clock in milliseconds.
    virtual unsigned long NowMs() = 0;
};

// Runs the machine to its end against `server`.
void RunLockMachine(LockMachine* machine, LockServer* server);

#endif
