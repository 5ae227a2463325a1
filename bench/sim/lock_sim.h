// A discrete-event simulation of many clients sharing one server's job
// counter through the lock directory. Every client runs the program's own
// LockMachine (ftp/lock_protocol.cpp); the server is a model: it serves each
// connection's commands in order and the connections at the same time, and
// can drop connections, answer slowly, deliver a counter short, refuse a
// rename onto an existing name (the client then puts plainly, and a reader
// may meet the counter half-written), and see clients stop at any step.
#ifndef VARNEL_BENCH_LOCK_SIM_H
#define VARNEL_BENCH_LOCK_SIM_H

#include <string>

#include "ftp/lock_protocol.h"

struct SimConfig {
    int clients = 10;
    unsigned long rttMinMs = 20, rttMaxMs = 300;   // each client's round trip
    LockRule rule = LOCK_RULE_PROVEN;
    int staleRounds = LOCK_STALE_ROUNDS;   // the chosen rule's rounds before clearing
    int confirmWaits = LOCK_CONFIRM_WAITS; // and its waits more
    int claimRounds = LOCK_CLAIM_ROUNDS;   // 0: clearing without the clearers' "lock.clr"
    int checkBeforeRelease = 1;
    unsigned long arrivalMs = 60000;   // clients start evenly spread over this
    double crash = 0;          // share of clients that stop at a random step
    double drop = 0;           // per command: the connection drops before the reply
    double slow = 0;           // per command: the reply comes slowMs later
    unsigned long slowMs = 3000;
    double shortRead = 0;      // per fetch: half the counter, "226" all the same
    bool refuseRenameOnto = false;   // rename onto an existing name refused
    bool sends = false;        // send locks in one shared directory, not the counter
    unsigned long holdMinMs = 1000, holdMaxMs = 4000;   // a send's upload
    unsigned seed = 1;
};

struct SimResult {
    int clients = 0;
    int gotDirectory = 0;        // counter: job directory made; sends: sent
    int failed = 0;              // ended without it (not stopped)
    int crashed = 0, dropped = 0;
    int numbersTwice = 0;        // numbers handed out to more than one client
    int setBack = 0;             // counter written lower than it was
    int jobDirsTwice = 0;        // job directories sharing a number
    int sendOverlaps = 0;        // sends begun while another client's was under way
    int wrongRemovals = 0;       // a lock removed while its live owner held it
    int leftByFinished = 0;      // a client ended normally with its lock still there
    int orphaned = 0;            // locks left by a client that stopped
    int leftAtEnd = 0;           // lock there when everything ended
    int claimsLeft = 0;          // "lock.clr" left by a client that stopped
    int claimsRemovedLive = 0;   // "lock.clr" removed while its live owner held it
    double orphanSeconds = 0;    // how long left-over locks stood in all
    int cleared = 0;             // left-over locks cleared by the chosen rule
    int wentOn = 0;              // clients that went on without the lock
    double medianMs = 0, p99Ms = 0;   // start to job directory (or to sent)
    double numbersPerSecond = 0; // while numbers were handed out
    double limitPerSecond = 0;   // 1 / (4 x mean RTT)
    double endSeconds = 0;
};

// The trouble of the figures: clients over 60 s, 2% of them stopping, 0.2%
// of commands losing the connection, 2% of replies 3 s late, 1% of fetches
// half the counter.
SimConfig TroubledConfig(int clients, unsigned long rttMinMs, unsigned long rttMaxMs, LockRule rule,
                         unsigned seed);

SimResult RunLockSimulation(const SimConfig& config);

#endif
