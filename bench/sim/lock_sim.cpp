/*
 * Plays a population of clients against a modelled FTP server in virtual time and counts what goes
 * wrong on the way. Run queues one start per client and then handles events in time order until
 * none is left. A request goes out in Issue, meets the shared directories and files in Apply and
 * comes back through Deliver, which asks the client's LockMachine for the next; MachineDone then
 * picks the next phase. A client has at most one event pending, so one request and one reply slot
 * are enough. Random choices come from one seeded generator, so a seed repeats its run.
 */
#include "lock_sim.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace {

// A counter client moves from P_COUNTER to P_JOBDIR, and back when the directory is refused. A
// send goes through take, hold and release. P_DONE and P_DEAD are final.
enum Phase { P_COUNTER, P_JOBDIR, P_SEND_TAKE, P_SEND_HOLD, P_SEND_RELEASE, P_DONE, P_DEAD };
// E_APPLY is the moment the server acts on a command, E_REPLY the moment the client hears of it; a
// put has E_PUT_DONE in between. Waits and the local counter never reach the server and go
// straight to E_REPLY.
enum EventKind { E_START, E_APPLY, E_PUT_DONE, E_REPLY, E_HOLD_DONE };

// seq settles events of the same millisecond in the order they were scheduled. With std::greater
// this operator turns the largest-first priority_queue into an earliest-first one.
struct Event {
    unsigned long t;
    unsigned long long seq;
    int client;
    EventKind kind;
    bool operator>(const Event& o) const { return t != o.t ? t > o.t : seq > o.seq; }
};

// crashAt counts requests issued, not time, and -1 is never met because ops is raised before the
// comparison. localCopy outlives a machine, so a second try for a job directory still has it.
struct Client {
    unsigned long rtt = 0, start = 0;
    Phase phase = P_COUNTER;
    std::unique_ptr<LockMachine> machine;
    int jobAttempt = 0;
    unsigned long localCopy = 0;
    int crashAt = -1, ops = 0;
    LockRequest request;
    LockReply reply;
    bool dropped = false, slowed = false;
    std::string putName, putData;
};

bool IsDataOp(LockOp op) { return op == LOCK_OP_GET_FILE || op == LOCK_OP_PUT_FILE; }

class Simulation {
public:
    explicit Simulation(const SimConfig& c) : c_(c), rng_(c.seed) {}

    SimResult Run()
    {
        r_.clients = c_.clients;
        clients_.resize(c_.clients);
        std::uniform_int_distribution<unsigned long> rtt(c_.rttMinMs, c_.rttMaxMs);
        double rttSum = 0;
        for (int i = 0; i < c_.clients; ++i) {
            Client& k = clients_[i];
            k.rtt = rtt(rng_);
            rttSum += k.rtt;
            // Starts run evenly from 0 to arrivalMs inclusive: 10 clients over 60000 ms start at
            // 0, 6666, 13333 and so on to 60000. A single client starts at 0, without the division
            // by clients - 1.
            k.start = c_.clients > 1 ? (unsigned long)((double)c_.arrivalMs * i / (c_.clients - 1)) : 0;
            // The step lies between 1 and 14. A client that needs fewer requests ends normally
            // before reaching it, so fewer clients may stop than c_.crash suggests.
            if (Chance(c_.crash)) k.crashAt = 1 + (int)(rng_() % 14);
            Schedule(k.start, i, E_START);
        }
        // Uses the round trips actually drawn, not the middle of the range: a mean of 160 ms gives
        // 1000 / 640, about 1.56 numbers a second.
        r_.limitPerSecond = 1000.0 / (4.0 * rttSum / c_.clients);
        while (!events_.empty()) {
            Event e = events_.top();
            events_.pop();
            now_ = e.t;
            Handle(e);
        }
        Summarise();
        return r_;
    }

private:
    // A probability of zero draws nothing from the generator, so switching a trouble off also
    // shifts the draws that follow.
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    void Schedule(unsigned long t, int client, EventKind kind)
    {
        events_.push(Event{t, seq_++, client, kind});
    }

    LockConfig Config(LockTask task)
    {
        LockConfig config = DefaultLockConfig(task);
        config.rule = c_.rule;
        config.staleRounds = c_.staleRounds;
        config.confirmWaits = c_.confirmWaits;
        config.claimRounds = c_.claimRounds;
        config.checkBeforeRelease = c_.checkBeforeRelease;
        config.suffix = (unsigned long)rng_();
        return config;
    }

    void Handle(const Event& e)
    {
        Client& k = clients_[e.client];
        if (k.phase == P_DEAD) return;
        switch (e.kind) {
        case E_START:
            if (c_.sends) {
                k.phase = P_SEND_TAKE;
                k.machine.reset(new LockMachine(Config(LOCK_TASK_TAKE)));
            } else {
                k.phase = P_COUNTER;
                k.machine.reset(new LockMachine(Config(LOCK_TASK_COUNTER)));
            }
            Drive(e.client, nullptr);
            break;
        case E_APPLY: Apply(e.client); break;
        case E_PUT_DONE:
            // The full contents become visible only here; readers since the put began found the
            // file empty. A slow reply delays the news to the client, not this change.
            files_[k.putName] = k.putData;
            if (k.putName == COUNTER_FILE_NAME) CounterWritten(k.putData);
            Schedule(now_ + k.rtt / 2 + (k.slowed ? c_.slowMs : 0), e.client, E_REPLY);
            break;
        case E_REPLY:
            if (k.dropped) {
                memset(&k.reply, 0, sizeof k.reply);
                k.reply.kind = LOCK_REPLY_LOST;
                ++r_.dropped;
            }
            Deliver(e.client);
            break;
        case E_HOLD_DONE:
            --sendInside_;
            k.phase = P_SEND_RELEASE;
            {
                LockConfig config = Config(LOCK_TASK_RELEASE);
                // Taken() has to be read before the reset below destroys the machine that took the
                // lock.
                config.taken = k.machine->Taken();
                k.machine.reset(new LockMachine(config));
            }
            Drive(e.client, nullptr);
            break;
        }
    }

    // The machine's next request, and how it goes out.
    void Drive(int id, const LockReply* reply)
    {
        Client& k = clients_[id];
        const LockRequest& q = k.machine->Next(reply, now_);
        // Returning before Issue leaves k.reply as the machine's last reply, which MachineDone
        // still looks at.
        if (q.op == LOCK_OP_DONE) return MachineDone(id);
        Issue(id, q);
    }

    void Issue(int id, const LockRequest& q)
    {
        Client& k = clients_[id];
        // Copied because E_APPLY reads it later, when the job directory request built in
        // MachineDone is long out of scope.
        k.request = q;
        // Apply sets the kind only for a refusal, so a cleared reply has to read as LOCK_REPLY_OK.
        memset(&k.reply, 0, sizeof k.reply);
        k.dropped = k.slowed = false;
        // The client stops before this request leaves, so the server never sees it. Waits and
        // local counter steps count as requests too.
        if (++k.ops == k.crashAt) return Die(id, true);
        if (q.op == LOCK_OP_WAIT) {
            Schedule(now_ + q.waitMs, id, E_REPLY);
            return;
        }
        if (q.op == LOCK_OP_LOCAL_COUNTER) {
            k.reply.number = q.fetched ? q.number : k.localCopy;
            k.localCopy = NextJobNumber(k.reply.number);
            Schedule(now_, id, E_REPLY);
            return;
        }
        k.dropped = Chance(c_.drop);
        k.slowed = Chance(c_.slow);
        // A transfer first opens its data connection: one round trip more.
        Schedule(now_ + k.rtt / 2 + (IsDataOp(q.op) ? k.rtt : 0), id, E_APPLY);
    }

    void Die(int id, bool crashed)
    {
        Client& k = clients_[id];
        if (k.phase == P_SEND_HOLD) --sendInside_;
        k.phase = P_DEAD;
        if (crashed) ++r_.crashed;
        // Ownership passes on when the lock is removed or made again, so this matches only a lock
        // the client itself made and that still stands.
        if (lockOwner_ == id && dirs_.count(LOCK_DIR_NAME)) {
            ++r_.orphaned;
            orphanSince_ = now_;
            orphan_ = true;
        }
        if (claimOwner_ == id && dirs_.count(LOCK_CLAIM_DIR_NAME)) ++r_.claimsLeft;
    }

    bool Live(int id) const { return clients_[id].phase != P_DEAD && clients_[id].phase != P_DONE; }

    void Refuse(LockReply* r, const char* text)
    {
        r->kind = LOCK_REPLY_REFUSED;
        strncpy(r->text, text, sizeof r->text - 1);
    }

    void Apply(int id)
    {
        Client& k = clients_[id];
        const LockRequest& q = k.request;
        LockReply* r = &k.reply;
        unsigned long back = k.rtt / 2 + (k.slowed ? c_.slowMs : 0);
        // A dropped connection may have carried the command out or not.
        if (k.dropped && Chance(0.5)) {
            Schedule(now_ + back, id, E_REPLY);
            return;
        }
        std::string name = q.name;
        switch (q.op) {
        case LOCK_OP_MAKE_DIR:
            // Events are handled one at a time, so test and insert cannot be split: of two clients
            // making the same directory, exactly one succeeds.
            if (dirs_.count(name)) {
                Refuse(r, "550 Exists.");
                break;
            }
            dirs_.insert(name);
            if (name == LOCK_DIR_NAME) {
                lockOwner_ = id;
            } else if (name == LOCK_CLAIM_DIR_NAME) {
                claimOwner_ = id;
            } else {
                // Only the leading digits count, so directories whose names differ after the
                // number are still found to share it.
                unsigned long n = strtoul(name.c_str(), nullptr, 10);
                if (jobDirs_[n]++) ++r_.jobDirsTwice;
            }
            break;
        case LOCK_OP_REMOVE_DIR:
            if (!dirs_.erase(name)) {
                Refuse(r, "550 No such directory.");
                break;
            }
            if (name == LOCK_DIR_NAME) {
                // Removing the lock of a dead or finished client is clearing, not a wrong removal,
                // and removing one's own is a release.
                if (lockOwner_ >= 0 && lockOwner_ != id && Live(lockOwner_)) ++r_.wrongRemovals;
                if (orphan_) r_.orphanSeconds += (now_ - orphanSince_) / 1000.0;
                orphan_ = false;
                lockOwner_ = -1;
            } else if (name == LOCK_CLAIM_DIR_NAME) {
                if (claimOwner_ >= 0 && claimOwner_ != id && Live(claimOwner_)) ++r_.claimsRemovedLive;
                claimOwner_ = -1;
            }
            break;
        case LOCK_OP_CURRENT_DIR: strcpy(r->text, "/"); break;
        case LOCK_OP_CHANGE_DIR:
            // Only the existence is checked. No current directory is kept per client, so all names
            // live in one flat space.
            if (name != "/" && !dirs_.count(name)) Refuse(r, "550 No such directory.");
            break;
        case LOCK_OP_SIZE:
            if (!files_.count(name)) {
                Refuse(r, "550 No such file.");
                break;
            }
            r->sized = 1;
            r->size = files_[name].size();
            break;
        case LOCK_OP_GET_FILE: {
            if (!files_.count(name)) {
                Refuse(r, "550 No such file.");
                break;
            }
            std::string text = files_[name];
            // The total below is taken after the cut, so the reply agrees with itself: "1234"
            // arrives as "12" with a total of 2, and only a separate SIZE can show the loss.
            if (Chance(c_.shortRead)) text.resize(text.size() / 2);
            r->got = std::min(text.size(), (size_t)COUNTER_READ_BYTES);
            memcpy(r->bytes, text.data(), r->got);
            r->total = text.size();
            break;
        }
        case LOCK_OP_PUT_FILE:
            // The file is there, empty, while the data comes in.
            files_[name] = "";
            k.putName = name;
            k.putData.assign(q.data, q.dataLength);
            // With a round trip of 100 ms a put opens at 150, has its data at 200 and is answered
            // at 250. E_PUT_DONE schedules the reply, hence the return.
            Schedule(now_ + k.rtt / 2, id, E_PUT_DONE);
            return;
        case LOCK_OP_RENAME:
            if (!files_.count(name) || (c_.refuseRenameOnto && files_.count(q.name2))) {
                Refuse(r, "553 Not allowed.");
                break;
            }
            files_[q.name2] = files_[name];
            files_.erase(name);
            if (std::string(q.name2) == COUNTER_FILE_NAME) CounterWritten(files_[q.name2]);
            break;
        case LOCK_OP_DELETE:
            if (!files_.erase(name)) Refuse(r, "550 No such file.");
            break;
        default:
            break;
        }
        Schedule(now_ + back, id, E_REPLY);
    }

    void CounterWritten(const std::string& text)
    {
        unsigned long v = 0;
        if (!ParseCounterNumber(text.data(), text.size(), &v)) return;
        // Compared with the highest value ever written, not the last one: after 9, writing 7 and
        // then 8 counts twice. Writing 9 again does not count.
        if (v < counterHigh_) ++r_.setBack;
        counterHigh_ = std::max(counterHigh_, v);
    }

    void Deliver(int id)
    {
        Client& k = clients_[id];
        if (k.reply.kind == LOCK_REPLY_LOST && k.phase == P_JOBDIR) return Die(id, false);
        switch (k.phase) {
        case P_COUNTER:
        case P_SEND_TAKE:
        case P_SEND_RELEASE: {
            LockReply reply = k.reply;
            Drive(id, &reply);
            return;
        }
        case P_JOBDIR:
            if (k.reply.kind == LOCK_REPLY_OK) {
                times_.push_back(now_ - k.start);
                ++r_.gotDirectory;
                return Finish(id);
            }
            // Each refusal costs a whole new counter run with a new number; the third one ends the
            // client as failed. The time in times_ still runs from the first start.
            if (++k.jobAttempt >= 3) {
                ++r_.failed;
                return Finish(id);
            }
            k.phase = P_COUNTER;
            k.machine.reset(new LockMachine(Config(LOCK_TASK_COUNTER)));
            Drive(id, nullptr);
            return;
        default:
            return;
        }
    }

    void MachineDone(int id)
    {
        Client& k = clients_[id];
        LockMachine& m = *k.machine;
        r_.cleared += m.Cleared();
        // The send's upload is over by now, so it counts as sent whatever became of the release.
        if (k.phase == P_SEND_RELEASE) {
            times_.push_back(now_ - k.start);
            ++r_.gotDirectory;
            return Finish(id);
        }
        if (m.Lock() == LOCK_NOT_TAKEN && k.phase != P_SEND_RELEASE) ++r_.wentOn;
        if (k.phase == P_SEND_TAKE) {
            if (m.Lock() != LOCK_TAKEN && m.Lock() != LOCK_NOT_TAKEN) {
                if (m.Lock() == LOCK_LOST) return Die(id, false);
                ++r_.failed;
                return Finish(id);
            }
            // The hold is only a timer and issues no requests, so a crash step can fall before or
            // after it but not inside.
            if (sendInside_ > 0) ++r_.sendOverlaps;
            ++sendInside_;
            k.phase = P_SEND_HOLD;
            std::uniform_int_distribution<unsigned long> hold(c_.holdMinMs, c_.holdMaxMs);
            Schedule(now_ + hold(rng_), id, E_HOLD_DONE);
            return;
        }
        // The counter: a number, then its job directory. A connection lost
        // on the release is lost all the same.
        if (m.Result() == COUNTER_LOST || k.reply.kind == LOCK_REPLY_LOST) return Die(id, false);
        if (m.Result() != COUNTER_MADE) {
            ++r_.failed;
            return Finish(id);
        }
        // Counts each handout after the first: a number given to three clients adds 2.
        if (numbers_[m.Number()]++) ++r_.numbersTwice;
        // Zero means that no number was made yet, so a number made at time 0 is noted as 1.
        if (!firstNumber_) firstNumber_ = now_ ? now_ : 1;
        lastNumber_ = now_;
        ++made_;
        k.phase = P_JOBDIR;
        LockRequest q;
        memset(&q, 0, sizeof q);
        q.op = LOCK_OP_MAKE_DIR;
        strncpy(q.name, m.JobName(), sizeof q.name - 1);
        Issue(id, q);
    }

    void Finish(int id)
    {
        clients_[id].phase = P_DONE;
        // A lock left by a finished client starts the same standing time as one left by a stopped
        // client.
        if (lockOwner_ == id && dirs_.count(LOCK_DIR_NAME)) {
            ++r_.leftByFinished;
            orphanSince_ = now_;
            orphan_ = true;
        }
        // Left where the connection dropped on its removal.
        if (claimOwner_ == id && dirs_.count(LOCK_CLAIM_DIR_NAME)) ++r_.claimsLeft;
    }

    void Summarise()
    {
        r_.endSeconds = now_ / 1000.0;
        r_.leftAtEnd = dirs_.count(LOCK_DIR_NAME) ? 1 : 0;
        if (orphan_) r_.orphanSeconds += (now_ - orphanSince_) / 1000.0;
        std::sort(times_.begin(), times_.end());
        if (!times_.empty()) {
            // Only clients that reached their goal are in times_. Of 4 times the median is the
            // third; for p99, 150 times give index 148 and 10 times give index 9, the slowest.
            r_.medianMs = (double)times_[times_.size() / 2];
            r_.p99Ms = (double)times_[std::min(times_.size() - 1, (size_t)(times_.size() * 0.99))];
        }
        // Measures the gaps between numbers: 11 numbers over 5000 ms make 10 gaps, 2 a second.
        if (made_ > 1 && lastNumber_ > firstNumber_)
            r_.numbersPerSecond = (made_ - 1) * 1000.0 / (double)(lastNumber_ - firstNumber_);
    }

    SimConfig c_;
    std::mt19937 rng_;
    SimResult r_;
    std::vector<Client> clients_;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
    unsigned long long seq_ = 0;
    unsigned long now_ = 0;
    std::set<std::string> dirs_;
    std::map<std::string, std::string> files_;
    std::map<unsigned long, int> jobDirs_, numbers_;
    // The id of the client that made the directory now standing, or -1 for none. Ownership is
    // known to the model only; clients see no more than that the name exists.
    int lockOwner_ = -1, claimOwner_ = -1;
    // One flag is enough, as only one lock directory can stand at a time.
    bool orphan_ = false;
    unsigned long orphanSince_ = 0;
    unsigned long counterHigh_ = 0;
    int sendInside_ = 0;
    unsigned long firstNumber_ = 0, lastNumber_ = 0;
    int made_ = 0;
    std::vector<unsigned long> times_;
};

} // namespace

// Fields not set here keep the defaults of SimConfig, so callers change single fields of the
// result for their variants.
SimConfig TroubledConfig(int clients, unsigned long rttMinMs, unsigned long rttMaxMs, LockRule rule,
                         unsigned seed)
{
    SimConfig c;
    c.clients = clients;
    c.rttMinMs = rttMinMs;
    c.rttMaxMs = rttMaxMs;
    c.rule = rule;
    c.arrivalMs = 60000;
    c.crash = 0.02;
    c.drop = 0.002;
    c.slow = 0.02;
    c.slowMs = 3000;
    c.shortRead = 0.01;
    c.seed = seed;
    return c;
}

SimResult RunLockSimulation(const SimConfig& config)
{
    Simulation s(config);
    return s.Run();
}
