// The lock and counter machine against a small in-memory server: a table of
// server behaviours and what the machine makes of each.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ftp/lock_protocol.h"

namespace {

// What the server and the other clients do.
struct Behaviour {
    bool lockThere = false;          // lock.lck exists before
    bool mkdRefused = false;         // every MKD refused for want of rights
    int heldOnlyAtMkd = 0;           // so many MKDs meet a lock its holders let go before the look
    int otherReleasesAfterWaits = -1; // the holder removes it after n waits (-1: never)
    bool otherMovesCounter = false;  // the holder puts a new counter at every wait
    int shortGets = 0;               // so many fetches deliver only shortBytes
    size_t shortBytes = 4;
    const char* getRefused = nullptr; // every fetch fails with these words
    bool sizeAnswered = true;        // the server answers SIZE
    int shortStores = 0;             // so many stores keep only 4 bytes
    bool uploadRefused = false;      // a store under any name but the counter's is refused
    bool storeRefused = false;       // every store is refused
    bool renameOntoRefused = false;  // a rename onto an existing name is refused
    bool rmdRefused = false;
    int lostAtOp = -1;               // this operation (counted from 0) loses the connection
    int cancelAtWait = -1;           // this wait (counted from 0) is cancelled
    bool localFails = false;         // the working copy cannot be opened
    unsigned long localNumber = 0;   // what the working copy holds
    bool claimThere = false;         // lock.clr exists before
    bool claimHolderFinishes = false; // at a refused claim its holder clears, counts and lets go
    bool counterMovesAtClaim = false; // as the claim is taken another client counts and lets go
};

class FakeServer : public LockServer {
public:
    explicit FakeServer(const Behaviour& b) : b_(b)
    {
        if (b.lockThere) dirs_.insert(LOCK_DIR_NAME);
        if (b.claimThere) dirs_.insert(LOCK_CLAIM_DIR_NAME);
    }

    // Open to the tests, which put the counter here before a run. Directories are set only through
    // the Behaviour and read through Has.
    std::map<std::string, std::string> files;
    std::vector<std::string> log;      // the operations, by name
    unsigned long now = 1000;

    unsigned long NowMs() override { return now; }

    bool Has(const std::string& d) const { return dirs_.count(d) != 0; }

    void Perform(const LockRequest& q, LockReply* r) override
    {
        int op = ops_++;
        now += 20;
        log.push_back(Name(q));
        if (op == b_.lostAtOp) {
            r->kind = LOCK_REPLY_LOST;
            strcpy(r->text, "The connection was lost (12031)");
            return;
        }
        std::string name = q.name;
        switch (q.op) {
        case LOCK_OP_MAKE_DIR:
            if (b_.mkdRefused) return Refuse(r, "550 Not enough privileges.");
            if (name == LOCK_DIR_NAME && busyMkds_ < b_.heldOnlyAtMkd) {
                ++busyMkds_;
                return Refuse(r, "550 File exists.");
            }
            if (Has(name)) {
                if (name == LOCK_CLAIM_DIR_NAME && b_.claimHolderFinishes) OtherCounts(true);
                return Refuse(r, "550 File exists.");
            }
            dirs_.insert(name);
            if (name == LOCK_CLAIM_DIR_NAME && b_.counterMovesAtClaim) OtherCounts(false);
            return;
        case LOCK_OP_REMOVE_DIR:
            if (b_.rmdRefused) return Refuse(r, "550 Not yours.");
            if (!dirs_.erase(name)) return Refuse(r, "550 No such directory.");
            return;
        case LOCK_OP_CURRENT_DIR: strcpy(r->text, "/"); return;
        case LOCK_OP_CHANGE_DIR:
            if (name == "/" || Has(name)) return;
            return Refuse(r, "550 No such directory.");
        case LOCK_OP_SIZE:
            if (!b_.sizeAnswered) return Refuse(r, "500 Unknown command.");
            if (!files.count(name)) return Refuse(r, "550 No such file.");
            r->sized = 1;
            r->size = files[name].size();
            return;
        case LOCK_OP_GET_FILE: {
            if (!files.count(name)) return Refuse(r, "550 No such file.");
            if (b_.getRefused) return Refuse(r, b_.getRefused);
            std::string text = files[name];
            if (gets_++ < b_.shortGets && text.size() > b_.shortBytes) text.resize(b_.shortBytes);
            r->got = text.size() < (size_t)COUNTER_READ_BYTES ? text.size() : (size_t)COUNTER_READ_BYTES;
            memcpy(r->bytes, text.data(), r->got);
            r->total = text.size();
            return;
        }
        case LOCK_OP_PUT_FILE: {
            if (b_.storeRefused || (b_.uploadRefused && name != COUNTER_FILE_NAME))
                return Refuse(r, "553 Could not create file.");
            std::string text(q.data, q.dataLength);
            if (stores_++ < b_.shortStores) text.resize(4);
            files[name] = text;
            return;
        }
        case LOCK_OP_RENAME:
            if (!files.count(name)) return Refuse(r, "550 No such file.");
            if (b_.renameOntoRefused && files.count(q.name2)) return Refuse(r, "553 Exists.");
            files[q.name2] = files[name];
            files.erase(name);
            return;
        case LOCK_OP_DELETE:
            if (!files.erase(name)) return Refuse(r, "550 No such file.");
            return;
        case LOCK_OP_LOCAL_COUNTER:
            if (b_.localFails) {
                r->kind = LOCK_REPLY_LOCAL_ERROR;
                r->code = 5;
                return;
            }
            r->number = q.fetched ? q.number : b_.localNumber;
            return;
        case LOCK_OP_WAIT: {
            int wait = waits_++;
            if (wait == b_.cancelAtWait) {
                r->kind = LOCK_REPLY_CANCELLED;
                return;
            }
            now += q.waitMs;
            if (b_.otherMovesCounter && Has(LOCK_DIR_NAME)) {
                char text[COUNTER_TEXT_SIZE];
                FormatCounterText(text, sizeof text, 500 + (unsigned long)wait);
                files[COUNTER_FILE_NAME] = text;
            }
            if (wait + 1 == b_.otherReleasesAfterWaits) dirs_.erase(LOCK_DIR_NAME);
            return;
        }
        default:
            return;
        }
    }

    // Compares whole entries, so "RMD lock.lck" and "RMD lock.clr" are counted apart.
    size_t Count(const std::string& what) const
    {
        size_t n = 0;
        for (const std::string& l : log) n += l == what;
        return n;
    }

private:
    // Another client's whole turn at the counter: it moves and the lock goes.
    void OtherCounts(bool withClaim)
    {
        // 600 is far from the numbers the rows start with, so a result of 00000601 proves that the
        // machine read the counter again after this turn.
        files[COUNTER_FILE_NAME] = "00000600";
        dirs_.erase(LOCK_DIR_NAME);
        if (withClaim) dirs_.erase(LOCK_CLAIM_DIR_NAME);
    }

    static void Refuse(LockReply* r, const char* text)
    {
        r->kind = LOCK_REPLY_REFUSED;
        strcpy(r->text, text);
    }

    static std::string Name(const LockRequest& q)
    {
        // Indexed by the operation, so the order must match the values of LOCK_OP.
        static const char* const names[] = {"NONE", "MKD", "RMD", "PWD", "CWD", "SIZE", "RETR",
                                             "STOR", "RENAME", "DELE", "LOCAL", "WAIT", "DONE"};
        std::string n = names[q.op];
        // Only directory requests are logged with their name. Fetches and stores are counted
        // whatever file they are for.
        if (q.op == LOCK_OP_MAKE_DIR || q.op == LOCK_OP_REMOVE_DIR || q.op == LOCK_OP_CHANGE_DIR)
            n += std::string(" ") + q.name;
        return n;
    }

    Behaviour b_;
    std::set<std::string> dirs_;
    int ops_ = 0, gets_ = 0, stores_ = 0, waits_ = 0, busyMkds_ = 0;
};

// result and lock are judged separately: a fetch that stays short ends in COUNTER_SHORT although
// the lock was taken and given back.
struct CounterCase {
    const char* what;
    Behaviour server;
    const char* counterBefore;       // nullptr: none
    CounterResult result;
    LockOutcome lock;
    const char* counterAfter;        // nullptr: none; "*": whatever the others put
    int cleared;
    size_t waits;                    // WAIT operations
    size_t removals;                 // RMD lock.lck
};

// A left-over lock: its rounds of waits, then the one longer wait before
// the removal.
const size_t kLeftOverWaits = LOCK_ATTEMPTS * LOCK_STALE_ROUNDS + (LOCK_CONFIRM_WAITS > 0 ? 1 : 0);

// Lets a row name just what differs from the default server. set is a plain function pointer, so
// the lambdas passed here cannot capture anything.
Behaviour With(void (*set)(Behaviour&))
{
    Behaviour b;
    set(b);
    return b;
}

TEST(LockProtocol, CounterUnderTheLockForEachServerBehaviour)
{
    const CounterCase cases[] = {
        {"free lock", Behaviour(), "00000041", COUNTER_MADE, LOCK_TAKEN, "00000042", 0, 0, 1},
        {"no counter: the working copy decides", With([](Behaviour& b) { b.localNumber = 5; }),
         nullptr, COUNTER_MADE, LOCK_TAKEN, "00000006", 0, 0, 1},
        {"a counter without digits counts as none", With([](Behaviour& b) { b.localNumber = 9; }),
         "garbage", COUNTER_MADE, LOCK_TAKEN, "00000010", 0, 0, 1},
        {"held by a live client that lets go", With([](Behaviour& b) {
             b.lockThere = true;
             b.otherReleasesAfterWaits = 3;
         }),
         "00000007", COUNTER_MADE, LOCK_TAKEN, "00000008", 0, 3, 1},
        {"left over: cleared after its still rounds", With([](Behaviour& b) { b.lockThere = true; }),
         "00000007", COUNTER_MADE, LOCK_TAKEN, "00000008", 1, kLeftOverWaits, 2},
        {"left over without a counter", With([](Behaviour& b) {
             b.lockThere = true;
             b.localNumber = 3;
         }),
         nullptr, COUNTER_MADE, LOCK_TAKEN, "00000004", 1, kLeftOverWaits, 2},
        {"others keep the counter moving: never cleared", With([](Behaviour& b) {
             b.lockThere = true;
             b.otherMovesCounter = true;
         }),
         "00000007", COUNTER_NO_LOCK, LOCK_STILL_HELD, "*", 0,
         COUNTER_LOCK_PATIENCE_MS / COUNTER_LOCK_WAIT_MS, 0},
        {"creation refused, no lock there: at once", With([](Behaviour& b) { b.mkdRefused = true; }),
         "00000041", COUNTER_NO_LOCK, LOCK_REFUSED, "00000041", 0, 0, 0},
        {"a busy lock let go before each look: not a refusal", With([](Behaviour& b) {
             b.heldOnlyAtMkd = LOCK_REFUSAL_LOOKS - 1;
         }),
         "00000041", COUNTER_MADE, LOCK_TAKEN, "00000042", 0, 0, 1},
        {"fetch short of the SIZE, every time", With([](Behaviour& b) { b.shortGets = 99; }),
         "00000041", COUNTER_SHORT, LOCK_TAKEN, "00000041", 0, COUNTER_FETCH_ATTEMPTS - 1, 1},
        {"fetch failing in words, every time", With([](Behaviour& b) {
             b.getRefused = "TLS handshake failed: the server did not answer in TLS";
         }),
         "00000041", COUNTER_SHORT, LOCK_TAKEN, "00000041", 0, COUNTER_FETCH_ATTEMPTS - 1, 1},
        {"fetch short once, then whole", With([](Behaviour& b) { b.shortGets = 1; }), "00000041",
         COUNTER_MADE, LOCK_TAKEN, "00000042", 0, 1, 1},
        {"four digits and no SIZE: caught half-written", With([](Behaviour& b) {
             b.sizeAnswered = false;
         }),
         "0000", COUNTER_SHORT, LOCK_TAKEN, "0000", 0, COUNTER_FETCH_ATTEMPTS - 1, 1},
        {"rename onto the counter refused: plain put",
         With([](Behaviour& b) { b.renameOntoRefused = true; }), "00000041", COUNTER_MADE,
         LOCK_TAKEN, "00000042", 0, 0, 1},
        {"upload stored short once: put again", With([](Behaviour& b) { b.shortStores = 1; }),
         "00000041", COUNTER_MADE, LOCK_TAKEN, "00000042", 0, 0, 1},
        {"upload stored short every time: the counter is left alone",
         With([](Behaviour& b) { b.shortStores = 99; }), "00000041", COUNTER_MADE, LOCK_TAKEN,
         "00000041", 0, 0, 1},
        {"every store refused: the counter is left alone",
         With([](Behaviour& b) { b.storeRefused = true; }), "00000041", COUNTER_MADE, LOCK_TAKEN,
         "00000041", 0, 0, 1},
        {"upload refused: plain put", With([](Behaviour& b) { b.uploadRefused = true; }),
         "00000041", COUNTER_MADE, LOCK_TAKEN, "00000042", 0, 0, 1},
        {"upload refused, plain put stored short every time", With([](Behaviour& b) {
             b.uploadRefused = true;
             b.shortStores = 99;
         }),
         "00000041", COUNTER_MADE, LOCK_TAKEN, "0000", 0, 0, 1},
        {"connection lost at the lock", With([](Behaviour& b) { b.lostAtOp = 0; }), "00000041",
         COUNTER_LOST, LOCK_LOST, "00000041", 0, 0, 0},
        {"connection lost at the fetch: no release", With([](Behaviour& b) { b.lostAtOp = 2; }),
         "00000041", COUNTER_LOST, LOCK_TAKEN, "00000041", 0, 0, 0},
        {"cancelled in the wait: the lock is another's", With([](Behaviour& b) {
             b.lockThere = true;
             b.cancelAtWait = 1;
         }),
         "00000041", COUNTER_CANCELLED, LOCK_CANCELLED, "00000041", 0, 2, 0},
        {"working copy unusable, no counter", With([](Behaviour& b) { b.localFails = true; }),
         nullptr, COUNTER_LOCAL_ERROR, LOCK_TAKEN, nullptr, 0, 0, 1},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server(c.server);
        if (c.counterBefore) server.files[COUNTER_FILE_NAME] = c.counterBefore;
        LockConfig config = DefaultLockConfig(LOCK_TASK_COUNTER);
        config.suffix = 0x3a7;
        LockMachine machine(config);
        RunLockMachine(&machine, &server);
        EXPECT_EQ(machine.Result(), c.result);
        EXPECT_EQ(machine.Lock(), c.lock);
        if (!c.counterAfter) {
            EXPECT_EQ(server.files.count(COUNTER_FILE_NAME), 0u);
        } else if (strcmp(c.counterAfter, "*") != 0) {
            EXPECT_EQ(server.files[COUNTER_FILE_NAME], c.counterAfter);
        }
        EXPECT_EQ(machine.Cleared(), c.cleared);
        EXPECT_EQ(server.Count("WAIT"), c.waits);
        EXPECT_EQ(server.Count("RMD lock.lck"), c.removals);
        // Nothing is left beside the counter, and a lock is left only where
        // it was another's, or the connection was lost while holding it.
        for (const auto& f : server.files) EXPECT_EQ(f.first, COUNTER_FILE_NAME);
        bool another = c.server.lockThere && machine.Cleared() == 0 && c.server.otherReleasesAfterWaits < 0;
        bool lostHolding = c.result == COUNTER_LOST && machine.Lock() == LOCK_TAKEN;
        EXPECT_EQ(server.Has(LOCK_DIR_NAME), another || lostHolding);
        EXPECT_FALSE(server.Has(LOCK_CLAIM_DIR_NAME));
        if (c.result == COUNTER_MADE) {
            std::string name = machine.JobName();
            EXPECT_EQ(name.substr(name.find('.')), ".3a7");
        }
        // The machine says it put the counter exactly when the server's
        // counter holds its number: the driver reports a put that did not
        // stick from this alone.
        char mine[COUNTER_TEXT_SIZE];
        FormatCounterText(mine, sizeof mine, machine.Number());
        bool holdsMine = server.files.count(COUNTER_FILE_NAME) && server.files[COUNTER_FILE_NAME] == mine;
        EXPECT_EQ(machine.CounterPut(), c.result == COUNTER_MADE && holdsMine);
        // A counter that never came says why in the fetch's own words; one
        // that came short has only its counts to say.
        const char* why = c.result == COUNTER_SHORT && c.server.getRefused ? c.server.getRefused : "";
        EXPECT_STREQ(machine.FetchFailure(), why);
    }
}

// The clearers' claim: only the holder of "lock.clr" clears a left-over
// lock, and only while the counter still shows what its still rounds saw.
struct ClaimCase {
    const char* what;
    Behaviour server;
    CounterResult result;
    const char* counterAfter;
    int cleared;
    // Counts the attempts, refused ones included, while the removals below include the clearing of
    // a claim somebody else left.
    size_t claims;        // MKD lock.clr
    size_t unclaims;      // RMD lock.clr
    size_t waits;
    bool claimLeft;       // lock.clr there at the end
};

TEST(LockProtocol, LeftOverLockIsClearedOnlyUnderTheClearersClaim)
{
    // What one more round of watching costs after a refused claim: its attempts and, if
    // configured, the one confirming wait.
    const size_t round = LOCK_ATTEMPTS + (LOCK_CONFIRM_WAITS > 0 ? 1 : 0);
    const ClaimCase cases[] = {
        {"claim taken, counter unchanged: clear and take", With([](Behaviour& b) { b.lockThere = true; }),
         COUNTER_MADE, "00000008", 1, 1, 1, kLeftOverWaits, false},
        {"claim taken, counter moved: back to waiting, claim released", With([](Behaviour& b) {
             // As the claim is granted the counter jumps from 7 to 600 and the lock goes. The
             // machine must notice the change, clear nothing and give the claim back; it then
             // takes the free lock and counts on to 601.
             b.lockThere = true;
             b.counterMovesAtClaim = true;
         }),
         COUNTER_MADE, "00000601", 0, 1, 1, kLeftOverWaits, false},
        {"claim refused: back to waiting while its holder clears", With([](Behaviour& b) {
             // The claim was never this machine's, so it must not remove it: no RMD lock.clr at
             // all.
             b.lockThere = true;
             b.claimThere = true;
             b.claimHolderFinishes = true;
         }),
         COUNTER_MADE, "00000601", 0, 1, 0, kLeftOverWaits, false},
        {"claim refused in two rounds, the counter still: the left-over claim goes", With([](Behaviour& b) {
             // Each of LOCK_CLAIM_ROUNDS rounds ends in a refused claim, and one more attempt
             // succeeds once the old claim is removed. The two removals are that old claim and the
             // machine's own.
             b.lockThere = true;
             b.claimThere = true;
         }),
         COUNTER_MADE, "00000008", 1, LOCK_CLAIM_ROUNDS + 1, 2, kLeftOverWaits + (LOCK_CLAIM_ROUNDS - 1) * round,
         false},
        {"counter short under the claim: lock, then claim released", With([](Behaviour& b) {
             // The fetches that watch the lock are short too, but they agree with each other, so
             // the lock still counts as standing still. Once it is taken the short counter cannot
             // be used, and 00000007 stays untouched.
             b.lockThere = true;
             b.shortGets = 99;
         }),
         COUNTER_SHORT, "00000007", 1, 1, 1, kLeftOverWaits + COUNTER_FETCH_ATTEMPTS - 1, false},
        {"cancelled under the claim: lock, then claim released", With([](Behaviour& b) {
             b.lockThere = true;
             b.shortGets = 99;
             // Counted from 0, this is the first wait after all those spent on the left-over lock,
             // so it falls between two short fetches while both the lock and the claim are held.
             b.cancelAtWait = (int)kLeftOverWaits;
         }),
         COUNTER_CANCELLED, "00000007", 1, 1, 1, kLeftOverWaits + 1, false},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server(c.server);
        server.files[COUNTER_FILE_NAME] = "00000007";
        // A fresh machine for each row: it keeps its progress and its result, so it serves for one
        // run.
        LockMachine machine(DefaultLockConfig(LOCK_TASK_COUNTER));
        RunLockMachine(&machine, &server);
        EXPECT_EQ(machine.Result(), c.result);
        EXPECT_EQ(server.files[COUNTER_FILE_NAME], c.counterAfter);
        EXPECT_EQ(machine.Cleared(), c.cleared);
        EXPECT_EQ(server.Count("MKD lock.clr"), c.claims);
        EXPECT_EQ(server.Count("RMD lock.clr"), c.unclaims);
        EXPECT_EQ(server.Count("WAIT"), c.waits);
        EXPECT_EQ(server.Has(LOCK_CLAIM_DIR_NAME), c.claimLeft);
        EXPECT_FALSE(server.Has(LOCK_DIR_NAME));
        // The lock goes before the claim: until then another clearer would
        // find the counter still.
        if (c.cleared) {
            // Both removals must be the very last requests, so nothing is done on the server after
            // the claim is given up.
            std::vector<std::string> tail(server.log.end() - 2, server.log.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"RMD lock.lck", "RMD lock.clr"}));
        }
    }
}

// Runs three machines. The probe goes through undisturbed to find the request at which the next
// one is to lose its connection, and the third meets the lock and the claim which that one leaves
// behind.
TEST(LockProtocol, ClaimOfAClearerWhoseConnectionWasLostIsClearedByTheNext)
{
    // Lost right after the clearer took the lock: nothing more can be sent,
    // lock.lck and lock.clr both stay.
    Behaviour b;
    b.lockThere = true;
    // Must have the same behaviour and counter as the server used for the loss, since the position
    // found in this log is applied to the other run.
    FakeServer first(b);
    first.files[COUNTER_FILE_NAME] = "00000007";
    {
        LockMachine probe(DefaultLockConfig(LOCK_TASK_COUNTER));
        RunLockMachine(&probe, &first);
    }
    size_t taken = 0;
    while (first.log[taken] != "MKD lock.clr") ++taken;
    // If the claim is entry i, the new lock is entry i + 3, so taken becomes i + 4, the first
    // request made while both directories are held. The assertion below stops the test if that
    // sequence ever changes.
    taken += 4;   // the claim, the look, the clearing, the new lock
    ASSERT_EQ(first.log[taken - 1], "MKD lock.lck");

    b.lostAtOp = (int)taken;
    FakeServer server(b);
    server.files[COUNTER_FILE_NAME] = "00000007";
    LockMachine lost(DefaultLockConfig(LOCK_TASK_COUNTER));
    RunLockMachine(&lost, &server);
    EXPECT_EQ(lost.Result(), COUNTER_LOST);
    // Requests 0 to taken - 1 succeeded and number taken was lost, which makes taken + 1 entries.
    EXPECT_EQ(server.log.size(), taken + 1) << "nothing after the lost call";
    EXPECT_TRUE(server.Has(LOCK_DIR_NAME));
    EXPECT_TRUE(server.Has(LOCK_CLAIM_DIR_NAME));

    // The next client: the lock stands still, its claim is refused through
    // its rounds, and both are cleared.
    LockMachine next(DefaultLockConfig(LOCK_TASK_COUNTER));
    // The same server goes on counting its requests and is already past the lost one, so this
    // client keeps its connection.
    RunLockMachine(&next, &server);
    EXPECT_EQ(next.Result(), COUNTER_MADE);
    // The lost client had not written anything, so the count goes on from 7.
    EXPECT_EQ(server.files[COUNTER_FILE_NAME], "00000008");
    EXPECT_EQ(next.Cleared(), 1);
    EXPECT_FALSE(server.Has(LOCK_DIR_NAME));
    EXPECT_FALSE(server.Has(LOCK_CLAIM_DIR_NAME));
}

TEST(LockProtocol, RefusalIsToldInTheServersWordsWithoutWaiting)
{
    Behaviour b;
    b.mkdRefused = true;
    FakeServer server(b);
    LockMachine machine(DefaultLockConfig(LOCK_TASK_COUNTER));
    RunLockMachine(&machine, &server);
    EXPECT_EQ(machine.Lock(), LOCK_REFUSED);
    // The text is the one given to MKD. The look that follows is refused as well, with "550 No
    // such directory.", and must not replace it.
    EXPECT_STREQ(machine.FailureText(), "550 Not enough privileges.");
    EXPECT_EQ(server.Count("WAIT"), 0u);
    // The clock starts at 1000 and each request adds 20, so this allows fewer than 50 requests and
    // no wait of any length that would matter.
    EXPECT_LT(server.now - 1000, 1000u) << "no waiting of its own";
    // Looked for the lock and came back to where it was.
    EXPECT_EQ(server.log.back(), "CWD lock.lck");
    // Without the lock the counter is not even read.
    EXPECT_EQ(server.Count("RETR"), 0u);
}

TEST(LockProtocol, HeldLockIsLookedAtOnceAndTheWayBackIsTaken)
{
    Behaviour b;
    b.lockThere = true;
    b.otherReleasesAfterWaits = 2;
    FakeServer server(b);
    LockMachine machine(DefaultLockConfig(LOCK_TASK_COUNTER));
    RunLockMachine(&machine, &server);
    ASSERT_EQ(machine.Lock(), LOCK_TAKEN);
    const std::vector<std::string> head(server.log.begin(), server.log.begin() + 5);
    // The look is an attempt to enter the lock directory: success proves that it exists. The
    // current directory is asked for beforehand to have a way back, and the counter is then read
    // to see later whether it moves.
    EXPECT_EQ(head, (std::vector<std::string>{"MKD lock.lck", "PWD", "CWD lock.lck", "CWD /", "RETR"}));
    // The way back is asked for once and kept, although the lock is found held more than once.
    EXPECT_EQ(server.Count("PWD"), 1u);
}

// Taking and releasing are two separate machines here, as a send has its own work in between.
// Under LOCK_RULE_PROVEN a lock that was not taken is left to its holder, while
// LOCK_RULE_ALWAYS_REMOVE removes it regardless.
TEST(LockProtocol, SendLockNotTakenGoesOnWithoutRemovingAnothersLock)
{
    struct Case {
        LockRule rule;
        size_t removals;   // by the release that follows
    } cases[] = {{LOCK_RULE_PROVEN, 0}, {LOCK_RULE_ALWAYS_REMOVE, 1}};
    for (const Case& c : cases) {
        Behaviour b;
        b.lockThere = true;
        FakeServer server(b);
        LockConfig take = DefaultLockConfig(LOCK_TASK_TAKE);
        take.rule = c.rule;
        LockMachine machine(take);
        RunLockMachine(&machine, &server);
        EXPECT_EQ(machine.Lock(), LOCK_NOT_TAKEN);
        EXPECT_EQ(server.Count("MKD lock.lck"), (size_t)LOCK_ATTEMPTS);
        EXPECT_EQ(server.Count("WAIT"), (size_t)LOCK_ATTEMPTS) << "the last failure is waited too";
        EXPECT_EQ(server.Count("RETR"), 0u) << "a send's lock says nothing about the counter";
        LockConfig release = DefaultLockConfig(LOCK_TASK_RELEASE);
        release.rule = c.rule;
        // The only thing the releasing machine learns from the first one. Without it, it could not
        // tell its own lock from another client's.
        release.taken = machine.Taken();
        LockMachine releaser(release);
        RunLockMachine(&releaser, &server);
        EXPECT_EQ(server.Count("RMD lock.lck"), c.removals);
    }
}

// After LOCK_ATTEMPTS refusals this rule counts anyway, from 7 to 8, without holding the lock. The
// one removal therefore takes away another client's directory.
TEST(LockProtocol, OlderRuleGoesOnWithoutTheLockAndRemovesIt)
{
    Behaviour b;
    b.lockThere = true;
    FakeServer server(b);
    server.files[COUNTER_FILE_NAME] = "00000007";
    LockConfig config = DefaultLockConfig(LOCK_TASK_COUNTER);
    config.rule = LOCK_RULE_ALWAYS_REMOVE;
    LockMachine machine(config);
    RunLockMachine(&machine, &server);
    EXPECT_EQ(machine.Lock(), LOCK_NOT_TAKEN);
    EXPECT_EQ(machine.Result(), COUNTER_MADE);
    EXPECT_EQ(server.files[COUNTER_FILE_NAME], "00000008");
    EXPECT_EQ(server.Count("MKD lock.lck"), (size_t)LOCK_ATTEMPTS);
    EXPECT_EQ(server.Count("RMD lock.lck"), 1u);
    EXPECT_EQ(server.Count("SIZE"), 0u) << "the older clients' commands only";
}

TEST(LockProtocol, WithoutFtpLockNoLockDirectoryIsTouched)
{
    // Braces are needed: with parentheses this line would declare a function.
    FakeServer server{Behaviour()};
    server.files[COUNTER_FILE_NAME] = "00000041";
    LockConfig config = DefaultLockConfig(LOCK_TASK_COUNTER);
    config.locking = 0;
    LockMachine machine(config);
    RunLockMachine(&machine, &server);
    EXPECT_EQ(machine.Result(), COUNTER_MADE);
    EXPECT_EQ(server.files[COUNTER_FILE_NAME], "00000042");
    // Neither count can be negative, so a sum of 0 means that neither request was sent.
    EXPECT_EQ(server.Count("MKD lock.lck") + server.Count("RMD lock.lck"), 0u);
}

// Any reply the server might give, drawn with a fixed seed; `calm` sets how
// rarely it goes wrong. The lock is often found held, and looks at the
// counter often repeat the last one, so that the still rounds and the
// clearing are reached too.
LockReply AnyReply(const LockRequest& q, unsigned calm, std::mt19937& pick, LockReply* lastLook)
{
    LockReply r;
    memset(&r, 0, sizeof r);
    static const LockReplyKind trouble[] = {LOCK_REPLY_REFUSED, LOCK_REPLY_LOST, LOCK_REPLY_CANCELLED,
                                            LOCK_REPLY_LOCAL_ERROR};
    r.kind = pick() % calm ? LOCK_REPLY_OK : trouble[pick() % 4];
    if (q.op == LOCK_OP_MAKE_DIR && pick() % 2) r.kind = LOCK_REPLY_REFUSED;
    if (pick() % 2) strcpy(r.text, "/");
    if (q.op == LOCK_OP_GET_FILE) {
        if (q.look && pick() % 4) return *lastLook;
        static const char* const counters[] = {"00000041", "00000042", "0004", "", "garbage"};
        const char* c = counters[pick() % 5];
        r.got = strlen(c);
        memcpy(r.bytes, c, r.got);
        r.total = (unsigned long)r.got + pick() % 2;
        if (q.look) *lastLook = r;
    }
    r.sized = (int)(pick() % 2);
    r.size = pick() % 2 ? 8 : 4;
    r.number = pick() % 100;
    return r;
}

bool Writes(const LockRequest& q)
{
    return q.op == LOCK_OP_PUT_FILE || q.op == LOCK_OP_RENAME || q.op == LOCK_OP_DELETE;
}

bool TouchesCounter(const LockRequest& q)
{
    return Writes(q) || q.op == LOCK_OP_GET_FILE || q.op == LOCK_OP_SIZE || q.op == LOCK_OP_LOCAL_COUNTER;
}

// Whatever the server answers, the machine keeps its rules: nothing after a
// lost connection, the counter written only under its own lock and never by
// a send's take or release, a lock it did not take removed only as a
// clearing right after a look at the counter, its claim let go before the
// end, no lock at all without locking, and an end in bounded steps.
TEST(LockProtocol, AnySequenceOfRepliesKeepsTheRules)
{
    std::mt19937 pick(20240611);
    for (int run = 0; run < 6000; ++run) {
        LockConfig config = DefaultLockConfig((LockTask)(run % 3));
        config.rule = run % 2 ? LOCK_RULE_PROVEN : LOCK_RULE_ALWAYS_REMOVE;
        config.taken = (int)(pick() % 2);
        config.locking = pick() % 6 != 0;
        if (pick() % 2) {
            // Short rounds, so the deeper states come within reach.
            config.attempts = 1 + (int)(pick() % 2);
            config.staleRounds = (int)(pick() % 2);
            config.confirmWaits = (int)(pick() % 2);
            config.claimRounds = (int)(pick() % 3);
        }
        SCOPED_TRACE(testing::Message() << "run " << run << " task " << config.task << " rule "
                                        << config.rule);
        static const unsigned calms[] = {2, 5, 20};
        unsigned calm = calms[pick() % 3];
        LockMachine machine(config);
        unsigned long now = 1000;
        LockReply lastLook;
        memset(&lastLook, 0, sizeof lastLook);
        bool claimHeld = false, lastWasLook = false;
        const LockRequest* q = &machine.Next(nullptr, now);
        for (int step = 0; step < 2000 && q->op != LOCK_OP_DONE; ++step) {
            bool lockDir = !strcmp(q->name, LOCK_DIR_NAME), claimDir = !strcmp(q->name, LOCK_CLAIM_DIR_NAME);
            SCOPED_TRACE(testing::Message() << "step " << step << " op " << q->op << " " << q->name);
            ASSERT_TRUE(config.locking || !lockDir);
            ASSERT_TRUE(config.task == LOCK_TASK_COUNTER || !TouchesCounter(*q));
            if (config.rule == LOCK_RULE_PROVEN && config.locking) {
                ASSERT_TRUE(machine.Taken() || !Writes(*q));
                ASSERT_TRUE(machine.Taken() || lastWasLook || q->op != LOCK_OP_REMOVE_DIR || !lockDir);
            }
            LockReply r = AnyReply(*q, calm, pick, &lastLook);
            if (q->op == LOCK_OP_MAKE_DIR && claimDir && r.kind == LOCK_REPLY_OK) claimHeld = true;
            if (q->op == LOCK_OP_REMOVE_DIR && claimDir) claimHeld = false;
            if (q->op == LOCK_OP_WAIT && r.kind == LOCK_REPLY_OK) now += q->waitMs;
            now += 20;
            bool serverOp = q->op != LOCK_OP_WAIT && q->op != LOCK_OP_LOCAL_COUNTER;
            lastWasLook = q->op == LOCK_OP_GET_FILE && q->look;
            q = &machine.Next(&r, now);
            if (serverOp && r.kind == LOCK_REPLY_LOST) {
                ASSERT_EQ(q->op, LOCK_OP_DONE) << "a request on a lost connection";
                claimHeld = false;
            }
        }
        ASSERT_EQ(q->op, LOCK_OP_DONE);
        EXPECT_FALSE(claimHeld) << "the clearers' claim left behind";
        EXPECT_EQ(machine.Next(nullptr, now).op, LOCK_OP_DONE);
    }
}

// One fetch judged under both rules. size means something only where sized is 1; total is what
// arrived on the wire and may differ from it.
struct JudgeCase {
    const char* bytes;
    unsigned long total;     // bytes that arrived
    int sized;
    unsigned long size;
    CounterVerdict proven;
    CounterVerdict older;
    unsigned long number;
};

TEST(LockProtocol, FetchedCounterCountsOnlyWhole)
{
    // The stricter rule needs proof that the counter is whole: either as many bytes as SIZE told,
    // or at least eight digits where no size is known. So "0000" is partial, and "1000000" is
    // whole only with its size of 7. An empty fetch is partial if the size is 8 but no counter if
    // it is 0. "-5" wraps in 32 bits to 0xFFFFFFFB.
    const JudgeCase cases[] = {
        {"00000041", 8, 1, 8, COUNTER_WHOLE, COUNTER_WHOLE, 41},
        {"00000041", 8, 0, 0, COUNTER_WHOLE, COUNTER_WHOLE, 41},
        {"00000041\r\n", 10, 1, 10, COUNTER_WHOLE, COUNTER_WHOLE, 41},
        // ASCII mode may add a carriage return per line: more is not short.
        {"00000041\r\n", 10, 1, 9, COUNTER_WHOLE, COUNTER_WHOLE, 41},
        {"100000000", 9, 1, 9, COUNTER_WHOLE, COUNTER_WHOLE, 100000000},
        {"0000", 4, 1, 8, COUNTER_PARTIAL, COUNTER_WHOLE, 0},
        {"0000", 4, 0, 0, COUNTER_PARTIAL, COUNTER_WHOLE, 0},
        // Fewer than eight digits: whole only where the server's size says so.
        {"1000000", 7, 1, 7, COUNTER_WHOLE, COUNTER_WHOLE, 1000000},
        {"1000000", 7, 0, 0, COUNTER_PARTIAL, COUNTER_WHOLE, 1000000},
        {"  \t 41 trailing", 15, 1, 15, COUNTER_WHOLE, COUNTER_WHOLE, 41},
        {"-5", 2, 1, 2, COUNTER_WHOLE, COUNTER_WHOLE, 0xFFFFFFFBul},
        {"", 0, 1, 8, COUNTER_PARTIAL, COUNTER_NONE, 0},
        {"", 0, 1, 0, COUNTER_NONE, COUNTER_NONE, 0},
        {"garbage", 7, 0, 0, COUNTER_NONE, COUNTER_NONE, 0},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Starts at 99 so that the rows expecting 0 prove that the number is written even when
        // there is no counter.
        unsigned long n = 99;
        EXPECT_EQ(JudgeFetchedCounter(LOCK_RULE_PROVEN, c.bytes, strlen(c.bytes), c.total, c.sized,
                                      c.size, &n),
                  c.proven);
        EXPECT_EQ(n, c.number);
        EXPECT_EQ(JudgeFetchedCounter(LOCK_RULE_ALWAYS_REMOVE, c.bytes, strlen(c.bytes), c.total,
                                      c.sized, c.size, &n),
                  c.older);
    }
}

// The directory is what stands between the first pair of quotes, with a doubled quote inside
// standing for one. A missing closing quote or an empty name counts as no directory.
TEST(LockProtocol, CurrentDirectoryFromThePwdReply)
{
    struct Case {
        const char* reply;
        const char* dir;   // "" for none
    } cases[] = {
        {"257 \"/\" is the current directory.", "/"},
        {"257 \"/base/in\"\r\n", "/base/in"},
        {"257 \"/a \"\"quoted\"\" dir\" is current.", "/a \"quoted\" dir"},
        {"257-\"/multi\"\r\n257 end", "/multi"},
        {"550 No.", ""},
        {"257 no quotes", ""},
        {"257 \"/unterminated", ""},
        {"257 \"\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Starts as "x", so a reply without a directory has to empty it.
        char out[LOCK_NAME_SIZE] = "x";
        EXPECT_EQ(ParseDirectoryReply(c.reply, strlen(c.reply), out, sizeof out), c.dir[0] ? 1 : 0);
        EXPECT_STREQ(out, c.dir);
    }
    // Cut to its room: no name rather than part of one.
    char small[4];
    // The reply has 11 characters, and "/long" would need six bytes with its terminator. A
    // shortened path could name another directory, so the result is empty.
    EXPECT_EQ(ParseDirectoryReply("257 \"/long\"", 11, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

} // namespace
