// The counter task cut off with its connection, and the next connection's
// task going on from what the cut left: against a small model server, cut
// at every server operation of the task, before the server carried it out
// and after (its reply lost). Whatever the position, the job number is
// taken once, the counter advanced once, and no lock or upload is left.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ftp/lock_protocol.h"

namespace {

class ModelServer : public LockServer {
public:
    std::set<std::string> dirs;
    std::map<std::string, std::string> files;
    unsigned long local = 0;      // the working copy on this PC
    unsigned long now = 1000;
    int cutAt = -1;               // this server operation loses the connection
    bool carriedOut = false;      // ... after the server did it
    int ops = 0;                  // server operations so far
    std::vector<std::string> log;

    unsigned long NowMs() override { return now; }

    void Perform(const LockRequest& q, LockReply* r) override
    {
        if (q.op == LOCK_OP_WAIT) {
            now += q.waitMs;
            return;
        }
        if (q.op == LOCK_OP_LOCAL_COUNTER) {
            r->number = q.fetched ? q.number : local;
            local = NextJobNumber(r->number);
            return;
        }
        now += 20;
        log.push_back(q.name);
        bool cut = ops++ == cutAt;
        if (cut && !carriedOut) return Lose(r);
        Do(q, r);
        if (cut) Lose(r);
    }

private:
    static void Lose(LockReply* r)
    {
        memset(r, 0, sizeof *r);
        r->kind = LOCK_REPLY_LOST;
        strcpy(r->text, "The connection was lost");
    }

    static void Refuse(LockReply* r)
    {
        r->kind = LOCK_REPLY_REFUSED;
        strcpy(r->text, "550 No.");
    }

    void Do(const LockRequest& q, LockReply* r)
    {
        std::string name = q.name;
        switch (q.op) {
        case LOCK_OP_MAKE_DIR:
            if (!dirs.insert(name).second) Refuse(r);
            return;
        case LOCK_OP_REMOVE_DIR:
            if (!dirs.erase(name)) Refuse(r);
            return;
        case LOCK_OP_CURRENT_DIR: strcpy(r->text, "/"); return;
        case LOCK_OP_CHANGE_DIR:
            if (name != "/" && !dirs.count(name)) Refuse(r);
            return;
        case LOCK_OP_SIZE:
            if (!files.count(name)) return Refuse(r);
            r->sized = 1;
            r->size = (unsigned long)files[name].size();
            return;
        case LOCK_OP_GET_FILE: {
            if (!files.count(name)) return Refuse(r);
            const std::string& text = files[name];
            r->got = text.size() < (size_t)COUNTER_READ_BYTES ? text.size() : (size_t)COUNTER_READ_BYTES;
            memcpy(r->bytes, text.data(), r->got);
            r->total = (unsigned long)text.size();
            return;
        }
        case LOCK_OP_PUT_FILE: files[name] = std::string(q.data, q.dataLength); return;
        case LOCK_OP_RENAME:
            if (!files.count(name)) return Refuse(r);
            files[q.name2] = files[name];
            files.erase(name);
            return;
        case LOCK_OP_DELETE:
            if (!files.erase(name)) Refuse(r);
            return;
        default: return;
        }
    }
};

LockConfig Counter(bool locking, const CounterCut* resume)
{
    LockConfig c = DefaultLockConfig(LOCK_TASK_COUNTER);
    c.locking = locking ? 1 : 0;
    c.suffix = 0x3a7;
    c.resume = resume;
    return c;
}

// The server as the first task meets it: a counter at 41, or none and the
// working copy at 41.
void Start(ModelServer* s, bool onServer)
{
    if (onServer) s->files[COUNTER_FILE_NAME] = "00000041";
    else s->local = 41;
}

bool UploadLeft(const ModelServer& s)
{
    for (const auto& f : s.files)
        if (f.first != COUNTER_FILE_NAME) return true;
    return false;
}

// Server operations of an uncut task.
int OperationsOf(bool locking, bool onServer)
{
    ModelServer s;
    Start(&s, onServer);
    LockMachine m(Counter(locking, NULL));
    RunLockMachine(&m, &s);
    EXPECT_EQ(m.Result(), COUNTER_MADE);
    EXPECT_EQ(s.files[COUNTER_FILE_NAME], "00000042");
    return s.ops;
}

struct CutSetup {
    const char* name;
    bool locking;
    bool onServer;
};

const CutSetup kSetups[] = {
    {"locked, counter on the server", true, true},
    {"locked, working copy only", true, false},
    {"unlocked, counter on the server", false, true},
    {"unlocked, working copy only", false, false},
};

TEST(CounterAcrossCut, EveryPositionTakesTheNumberOnce)
{
    for (const CutSetup& setup : kSetups) {
        const int ops = OperationsOf(setup.locking, setup.onServer);
        ASSERT_GE(ops, 5) << setup.name;
        for (int at = 0; at < ops; ++at) {
            for (int carried = 0; carried < 2; ++carried) {
                SCOPED_TRACE(std::string(setup.name) + " cut at " + std::to_string(at) +
                             (carried ? " after it was done" : " before it was done"));
                ModelServer s;
                Start(&s, setup.onServer);
                s.cutAt = at;
                s.carriedOut = carried != 0;
                LockMachine first(Counter(setup.locking, NULL));
                RunLockMachine(&first, &s);
                // The reconnection's wait, then the next connection's task.
                s.now += 6000;
                s.cutAt = -1;
                const CounterCut cut = first.Cut();
                LockMachine next(Counter(setup.locking, &cut));
                if (first.Result() == COUNTER_MADE) {
                    // Made before the cut (the release was cut): the job is
                    // that number, and only a lock may be left to remove.
                    EXPECT_EQ(first.Number(), 42u);
                    if (!cut.cut) continue;
                }
                RunLockMachine(&next, &s);
                EXPECT_EQ(next.Result(), COUNTER_MADE);
                EXPECT_EQ(next.Number(), 42u);
                EXPECT_STREQ(next.JobName(), "00000042.3a7");
                EXPECT_EQ(s.files[COUNTER_FILE_NAME], "00000042");
                EXPECT_FALSE(s.dirs.count(LOCK_DIR_NAME)) << "no lock left";
                EXPECT_FALSE(s.dirs.count(LOCK_CLAIM_DIR_NAME));
                EXPECT_FALSE(UploadLeft(s));
                if (!setup.onServer) {
                    EXPECT_EQ(s.local, 42u) << "the working copy advanced once";
                }
            }
        }
    }
}

// What the next connection finds decides; each row cuts the locked task at
// its rename (the new counter not yet over the old one, or over it with the
// reply lost) and changes the server meanwhile.
struct Meanwhile {
    const char* name;
    bool renamed;                // the cut rename was carried out
    unsigned long waitMs;        // the reconnection's wait
    const char* movedTo;         // another client put this counter (null: none)
    bool lockRemoved;            // another removed the cut lock
    CounterResume resumed;
    unsigned long number;
    bool own;                    // the lock there was taken for the run's own
};

const Meanwhile kMeanwhile[] = {
    {"not renamed: put again", false, 6000, NULL, false, RESUME_PUT_AGAIN, 42, true},
    {"renamed, reply lost: kept", true, 6000, NULL, false, RESUME_LANDED, 42, true},
    // Then the lock there is not surely ours: waited for as another's.
    {"another moved the counter: a new number", false, 6000, "00000050", false, RESUME_FRESH, 51, false},
    // Our lock gone: the one taken now is new, and a counter holding our
    // number may be another's put: in doubt, a new number.
    {"lock removed, not renamed: put again", false, 6000, NULL, true, RESUME_PUT_AGAIN, 42, false},
    {"lock removed, renamed: a new number", true, 6000, NULL, true, RESUME_FRESH, 43, false},
    // Too long for the lock to be surely ours: waited for as another's,
    // cleared only once shown left over; then as above.
    {"late, not renamed: put again", false, OWN_LOCK_TRUST_MS + 1000, NULL, false, RESUME_PUT_AGAIN, 42, false},
    {"late, renamed: a new number", true, OWN_LOCK_TRUST_MS + 1000, NULL, false, RESUME_FRESH, 43, false},
};

int PositionOf(bool locking, LockOp op)
{
    ModelServer s;
    Start(&s, true);
    struct Spy : LockServer {
        ModelServer* s;
        LockOp op;
        int found = -1;
        unsigned long NowMs() override { return s->NowMs(); }
        void Perform(const LockRequest& q, LockReply* r) override
        {
            if (q.op == op && found < 0) found = s->ops;
            s->Perform(q, r);
        }
    } spy;
    spy.s = &s;
    spy.op = op;
    LockMachine m(Counter(locking, NULL));
    RunLockMachine(&m, &spy);
    return spy.found;
}

TEST(CounterAcrossCut, WhatTheNextConnectionFindsDecides)
{
    const int rename = PositionOf(true, LOCK_OP_RENAME);
    ASSERT_GE(rename, 0);
    for (const Meanwhile& c : kMeanwhile) {
        SCOPED_TRACE(c.name);
        ModelServer s;
        Start(&s, true);
        s.cutAt = rename;
        s.carriedOut = c.renamed;
        LockMachine first(Counter(true, NULL));
        RunLockMachine(&first, &s);
        ASSERT_EQ(first.Result(), COUNTER_LOST);
        s.cutAt = -1;
        s.now += c.waitMs;
        if (c.movedTo) s.files[COUNTER_FILE_NAME] = c.movedTo;
        if (c.lockRemoved) s.dirs.erase(LOCK_DIR_NAME);
        const CounterCut cut = first.Cut();
        LockMachine next(Counter(true, &cut));
        RunLockMachine(&next, &s);
        EXPECT_EQ(next.Result(), COUNTER_MADE);
        EXPECT_EQ(next.Resumed(), c.resumed);
        EXPECT_EQ(next.Number(), c.number);
        EXPECT_EQ(next.OwnLockAgain(), c.own);
        char text[COUNTER_TEXT_SIZE];
        FormatCounterText(text, sizeof text, c.number);
        EXPECT_EQ(s.files[COUNTER_FILE_NAME], text);
        EXPECT_FALSE(s.dirs.count(LOCK_DIR_NAME));
        EXPECT_FALSE(UploadLeft(s)) << "the cut number's upload goes too";
    }
}

TEST(CounterAcrossCut, AnotherClientsLockIsNeverRemoved)
{
    // Cut before the lock was had (its creation unanswered): nothing is
    // the run's own; a lock there is waited for, here another's that its
    // holder keeps, moving the counter, until the patience runs out.
    ModelServer s;
    Start(&s, true);
    s.cutAt = 0;
    LockMachine first(Counter(true, NULL));
    RunLockMachine(&first, &s);
    EXPECT_FALSE(first.Cut().cut);
    s.cutAt = -1;
    s.dirs.insert(LOCK_DIR_NAME);
    struct Busy : LockServer {
        ModelServer* s;
        int n = 0;
        unsigned long NowMs() override { return s->NowMs(); }
        void Perform(const LockRequest& q, LockReply* r) override
        {
            // The holder counts on at every wait of ours.
            if (q.op == LOCK_OP_WAIT) {
                char text[COUNTER_TEXT_SIZE];
                FormatCounterText(text, sizeof text, 42 + (unsigned long)++n);
                s->files[COUNTER_FILE_NAME] = text;
            }
            s->Perform(q, r);
        }
    } busy;
    busy.s = &s;
    const CounterCut cut = first.Cut();
    LockMachine next(Counter(true, &cut));
    RunLockMachine(&next, &busy);
    EXPECT_EQ(next.Result(), COUNTER_NO_LOCK);
    EXPECT_EQ(next.Lock(), LOCK_STILL_HELD);
    EXPECT_TRUE(s.dirs.count(LOCK_DIR_NAME)) << "another's lock stays";
}

// A send's lock whose creation went unanswered in a cut: the next take
// waits for a lock there as the counter's lock is waited for.
struct UnsureTake {
    const char* name;
    bool clearLeftOver;
    bool holderCounts;         // the lock's holder moves the counter at every wait
    LockOutcome lock;
    bool lockStays;
};

const UnsureTake kUnsureTakes[] = {
    {"left over, cleared and taken", true, false, LOCK_TAKEN, true},
    {"alive (the counter moves): never removed", true, true, LOCK_STILL_HELD, true},
    {"the usual take: goes on without it", false, false, LOCK_NOT_TAKEN, true},
};

TEST(CounterAcrossCut, UnsureSendLockIsClearedOnlyWhenLeftOver)
{
    for (const UnsureTake& c : kUnsureTakes) {
        SCOPED_TRACE(c.name);
        ModelServer s;
        Start(&s, true);
        s.dirs.insert(LOCK_DIR_NAME);
        struct Holder : LockServer {
            ModelServer* s;
            bool counts;
            unsigned long n = 41;
            unsigned long NowMs() override { return s->NowMs(); }
            void Perform(const LockRequest& q, LockReply* r) override
            {
                if (counts && q.op == LOCK_OP_WAIT) {
                    char text[COUNTER_TEXT_SIZE];
                    FormatCounterText(text, sizeof text, ++n);
                    s->files[COUNTER_FILE_NAME] = text;
                }
                s->Perform(q, r);
            }
        } holder;
        holder.s = &s;
        holder.counts = c.holderCounts;
        LockConfig config = DefaultLockConfig(LOCK_TASK_TAKE);
        config.clearLeftOver = c.clearLeftOver ? 1 : 0;
        if (c.clearLeftOver) config.waitMs = COUNTER_LOCK_WAIT_MS;
        LockMachine m(config);
        RunLockMachine(&m, &holder);
        EXPECT_EQ(m.Lock(), c.lock);
        // Taken: the lock there is this take's now, for the send to remove.
        EXPECT_EQ(s.dirs.count(LOCK_DIR_NAME) != 0, c.lockStays);
        EXPECT_EQ(m.Cleared() != 0, c.lock == LOCK_TAKEN);
        EXPECT_FALSE(s.dirs.count(LOCK_CLAIM_DIR_NAME)) << "the clearers' claim goes too";
    }
}

} // namespace
