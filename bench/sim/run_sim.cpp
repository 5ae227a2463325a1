// Runs the lock simulation over clients, round-trip mixes and the two rules,
// and writes the figures as Markdown with an SVG plot beside it.
//   run_sim OUT.md [PLOT.svg [LINK]]
#include <stdio.h>
#include <math.h>

#include <string>
#include <vector>

#include "lock_sim.h"

namespace {

// Both bounds are inclusive; equal ones give every client the same round trip.
struct Mix {
    const char* name;
    unsigned long lo, hi;
};

// Three entries are built into the loops over m and into the plot's colours. The middle entry also
// serves the later tables, one of whose headings spells out its range. Names go into Markdown and
// SVG unescaped, so they must not contain "|", "<" or "&".
const Mix kMixes[] = {{"20 ms", 20, 20}, {"20-300 ms", 20, 300}, {"300 ms", 300, 300}};
// The plot places these evenly because each is ten times the one before, which makes the axis
// logarithmic. WriteSvg maps 10 and 100 by value, so a change here has to be made there as well.
const int kClients[] = {10, 100, 1000};
const LockRule kRules[] = {LOCK_RULE_ALWAYS_REMOVE, LOCK_RULE_PROVEN};

// Any rule other than LOCK_RULE_PROVEN is printed as "today".
const char* RuleName(LockRule r) { return r == LOCK_RULE_PROVEN ? "chosen" : "today"; }

SimConfig Faulty(int n, const Mix& mix, LockRule rule, unsigned seed)
{
    return TroubledConfig(n, mix.lo, mix.hi, rule, seed);
}

// Writes seventeen cells in the order of kHeader; a column added to one has to be added to the
// other. Locks left over, still there at the end and their standing time share a single cell.
// Times come in as milliseconds and go out as seconds.
void Row(FILE* out, int n, const char* mix, LockRule rule, const SimResult& r)
{
    fprintf(out, "| %d | %s | %s | %d | %d | %d | %d | %d | %d | %d | %d / %d / %.0f s | %d | %d | %.1f | %.1f | %.2f | %.2f |\n",
            n, mix, RuleName(rule), r.gotDirectory, r.failed, r.numbersTwice, r.setBack, r.jobDirsTwice,
            r.wrongRemovals, r.leftByFinished, r.orphaned, r.leftAtEnd, r.orphanSeconds, r.cleared,
            r.wentOn, r.medianMs / 1000, r.p99Ms / 1000, r.numbersPerSecond, r.limitPerSecond);
}

const char kHeader[] =
    "| clients | RTT | rule | job dirs | failed | numbers twice | counter set back | job dirs twice "
    "| locks removed from a live holder | locks left by a finished client | left over / at end / standing "
    "| cleared | went on without | median s | p99 s | numbers/s | limit/s |\n"
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";

// mix is an index into kMixes, used for the line's colour and to pick the points of a line; p99 is
// in seconds.
struct Point {
    int mix;
    LockRule rule;
    int n;
    double p99, twice;
};

// Two panels: p99 time to a job directory, and numbers handed out twice,
// against the number of clients (log scales).
void WriteSvg(const char* path, const std::vector<Point>& points)
{
    FILE* f = fopen(path, "w");
    if (!f) return;
    // LEFT holds the left edge of each panel, TOP the upper edge of both. The frames end at y 310,
    // which leaves 70 units below for the client counts, the axis title and the legend.
    const int W = 900, H = 380, PW = 380, PH = 260, TOP = 50, LEFT[2] = {70, 520};
    const char* colours[] = {"#1f77b4", "#2ca02c", "#d62728"};
    fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", W, H);
    fprintf(f, "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, H);
    const char* titles[2] = {"p99 time to a job directory (s)", "numbers handed out twice (+1)"};
    for (int p = 0; p < 2; ++p) {
        // SVG's y grows downwards, so y0 is the bottom edge and larger values are subtracted from
        // it.
        int x0 = LEFT[p], y0 = TOP + PH;
        fprintf(f, "<text x=\"%d\" y=\"%d\" font-weight=\"bold\">%s</text>\n", x0, TOP - 20, titles[p]);
        fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>\n", x0, TOP, PW, PH);
        // y: 10^-1 .. 10^4 (log).
        for (int e = -1; e <= 4; ++e) {
            // Five decades share 260 units, 52 each: 0.1 lies on the bottom edge at 310, 1 at 258
            // and 10000 on the top edge at 50. The data points below use the same formula and must
            // change with it.
            double y = y0 - (e + 1) * PH / 5.0;
            fprintf(f, "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#eee\"/>\n", x0, x0 + PW, y, y);
            fprintf(f, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">1e%d</text>\n", x0 - 4, y + 4, e);
        }
        for (int i = 0; i < 3; ++i) {
            // Keeps 30 units free on either side; in the left panel the three counts stand at 100,
            // 260 and 420.
            double x = x0 + 30 + i * (PW - 60) / 2.0;
            fprintf(f, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", x, y0 + 16, kClients[i]);
        }
        fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">clients</text>\n", x0 + PW / 2, y0 + 34);
        for (int m = 0; m < 3; ++m) {
            for (LockRule rule : kRules) {
                std::string d;
                // Points are joined in the order they were pushed. main pushes them by rising
                // client count, so each line runs from left to right without sorting.
                for (const Point& pt : points) {
                    if (pt.mix != m || pt.rule != rule) continue;
                    // Any count other than 10 and 100 lands in the third place.
                    int i = pt.n == 10 ? 0 : pt.n == 100 ? 1 : 2;
                    // A logarithmic axis has no zero, so the second panel shows the count plus
                    // one: no number twice lies at 1, nineteen at 20.
                    double v = p == 0 ? pt.p99 : pt.twice + 1;
                    // Holds small values at the bottom edge and keeps log10 away from zero, which
                    // p99 is when no client got its directory.
                    if (v < 0.1) v = 0.1;
                    double x = x0 + 30 + i * (PW - 60) / 2.0;
                    // A p99 of 10 s has log10 1, so the point lies 2 * 52 = 104 above the bottom,
                    // at 206.
                    double y = y0 - (log10(v) + 1) * PH / 5.0;
                    char seg[64];
                    // The first point moves the pen, the later ones draw to it.
                    snprintf(seg, sizeof seg, "%s%.1f,%.1f ", d.empty() ? "M" : "L", x, y);
                    d += seg;
                }
                // Colour tells the mix and dashes tell the rule, so six lines can share a panel
                // with a legend of three colours and one sentence.
                fprintf(f, "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s/>\n", d.c_str(),
                        colours[m], rule == LOCK_RULE_PROVEN ? "" : " stroke-dasharray=\"6,4\"");
            }
        }
    }
    for (int m = 0; m < 3; ++m)
        fprintf(f, "<text x=\"%d\" y=\"%d\" fill=\"%s\">RTT %s</text>\n", 70 + m * 130, H - 12, colours[m], kMixes[m].name);
    fprintf(f, "<text x=\"%d\" y=\"%d\">solid: chosen rule, dashed: today's</text>\n", 470, H - 12);
    fprintf(f, "</svg>\n");
    fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: run_sim OUT.md [PLOT.svg]\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) return 1;
    // Without a second argument "out.md" gets its plot as "out.md.svg". The link below is the part
    // after the last slash; without a slash, npos + 1 wraps to 0 and the whole name is used.
    std::string svg = argc > 2 ? argv[2] : std::string(argv[1]) + ".svg";
    // How the Markdown links the plot: beside it, unless told otherwise.
    std::string svgName = argc > 3 ? argv[3] : svg.substr(svg.find_last_of('/') + 1);

    fprintf(out, "## Job counter and lock directory: simulation\n\n");
    // This text is itself the format string, so a percent sign has to be doubled. It also repeats
    // settings from TroubledConfig in words, which have to be kept in step with the values there.
    fprintf(out, "Every simulated client runs the program's own lock machine (ftp/lock_protocol.cpp) against a "
                 "model server that serves each connection's commands in order and all connections at once "
                 "(bench/sim). A command costs one round trip, a transfer one more for its data connection. "
                 "Clients start evenly over 60 s; 2%% of them stop at a random step (a crash, leaving the lock "
                 "when they held it), 0.2%% of commands lose their connection, 2%% of replies come 3 s late, "
                 "1%% of counter fetches deliver half the counter with a good reply. \"today\" is the older "
                 "rule (after 10 attempts go on without the lock, and remove it whether taken or not); "
                 "\"chosen\" removes only its own lock, and not even that once another client has moved the counter "
                 "(its lock was taken for left over); it clears a lock only when it stayed through three rounds of "
                 "10 attempts while the counter did not move, and only while it holds the clearers' own lock "
                 "directory \"lock.clr\" and finds the counter, looked at once more under it, still what those "
                 "rounds saw; it keeps \"lock.clr\" until it has released the lock it took, and takes a claim "
                 "refused through two such rounds for left by a clearer that stopped. It keeps waiting (up to 120 s) while the counter "
                 "moves, and counts a fetched counter only whole. The limit is one number per lock round of "
                 "four commands: 1 / (4 x mean RTT); the chosen rule's round has nine (SIZE of the counter and "
                 "of the upload, and the look before the release, added). One run per row (seed 1).\n\n");
    fprintf(out, "![p99 time to a job directory and numbers handed out twice](%s)\n\n", svgName.c_str());

    std::vector<Point> points;
    fprintf(out, "### Counter under trouble\n\n%s", kHeader);
    // Eighteen runs. Both rules get the same seed, and round trips, start times and crash steps
    // are drawn before the first event, so the two rows of a pair face the same clients; later
    // draws may part.
    for (int n : kClients)
        for (int m = 0; m < 3; ++m)
            for (LockRule rule : kRules) {
                SimResult r = RunLockSimulation(Faulty(n, kMixes[m], rule, 1));
                Row(out, n, kMixes[m].name, rule, r);
                // These are the only runs that reach the plot.
                points.push_back(Point{m, rule, n, r.p99Ms / 1000, (double)r.numbersTwice});
            }

    fprintf(out, "\n### No crashes, no dropped connections (the guarantee while every client holds the lock)\n\n%s", kHeader);
    for (int n : kClients)
        for (LockRule rule : kRules) {
            SimConfig c = Faulty(n, kMixes[1], rule, 2);
            // Slow replies and short fetches stay on, so this table still tests the rules against
            // a holder that is late or reads half a counter.
            c.crash = c.drop = 0;
            Row(out, n, kMixes[1].name, rule, RunLockSimulation(c));
        }

    fprintf(out, "\n### A server that refuses a rename onto an existing name (the plain put; readers may meet the counter half-written)\n\n%s", kHeader);
    for (int n : kClients)
        for (LockRule rule : kRules) {
            SimConfig c = Faulty(n, kMixes[1], rule, 3);
            // Crashes and lost connections stay on here, so the refusal comes on top of the usual
            // trouble.
            c.refuseRenameOnto = true;
            Row(out, n, kMixes[1].name, rule, RunLockSimulation(c));
        }

    fprintf(out, "\n### Clearing rules side by side (20-300 ms, the trouble above, five runs summed per row)\n\n"
                 "| clients | rule | job dirs | failed | numbers twice | counter set back | locks removed from a live holder "
                 "| left over / standing | cleared | claims removed from a live clearer | went on without | p99 s (mean) |\n"
                 "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // The rows build on each other: "as above" in a name refers to the row before, so reordering
    // them changes what the names say. confirmWaits is not varied and keeps its default in every
    // row.
    struct Variant {
        const char* name;
        LockRule rule;
        int staleRounds, check, claimRounds;
    } variants[] = {
        {"today: go on after 10 attempts, remove always", LOCK_RULE_ALWAYS_REMOVE, 1, 0, 0},
        {"own lock only, never clear", LOCK_RULE_PROVEN, 1000000, 1, 0},
        {"own lock only, clear after a still round", LOCK_RULE_PROVEN, 1, 0, 0},
        {"as above, and no release once another moved the counter", LOCK_RULE_PROVEN, 1, 1, 0},
        {"as above, clearing after three still rounds", LOCK_RULE_PROVEN, 3, 1, 0},
        {"as above, clearing only under the claim lock.clr, a claim refused once left over", LOCK_RULE_PROVEN, 3, 1, 1},
        {"chosen: as above, a claim refused through two rounds left over", LOCK_RULE_PROVEN, 3, 1, LOCK_CLAIM_ROUNDS},
    };
    for (int n : {100, 1000})
        for (const Variant& v : variants) {
            // Only the fields added up below are meaningful in sum; the medians, rates and limits
            // stay zero and are not printed.
            SimResult sum;
            double p99 = 0;
            // Every variant runs with the same five seeds, so the rows differ by rule and not by a
            // luckier draw of clients.
            for (unsigned seed = 11; seed <= 15; ++seed) {
                SimConfig c = Faulty(n, kMixes[1], v.rule, seed);
                c.staleRounds = v.staleRounds;
                c.checkBeforeRelease = v.check;
                c.claimRounds = v.claimRounds;
                SimResult r = RunLockSimulation(c);
                sum.gotDirectory += r.gotDirectory;
                sum.failed += r.failed;
                sum.numbersTwice += r.numbersTwice;
                sum.setBack += r.setBack;
                sum.wrongRemovals += r.wrongRemovals;
                sum.orphaned += r.orphaned;
                sum.orphanSeconds += r.orphanSeconds;
                sum.cleared += r.cleared;
                sum.claimsRemovedLive += r.claimsRemovedLive;
                sum.wentOn += r.wentOn;
                // Divides by five runs and by 1000 ms at once: five runs of 40000 ms add 8 each
                // and give 40.0 s. Another number of seeds needs another divisor. A run in which
                // nobody succeeded adds zero and pulls the mean down.
                p99 += r.p99Ms / 5000;
            }
            // Counts and standing time are totals of five runs, so with 100 clients the job
            // directories can reach 500; only p99 is a mean.
            fprintf(out, "| %d | %s | %d | %d | %d | %d | %d | %d / %.0f s | %d | %d | %d | %.1f |\n", n, v.name,
                    sum.gotDirectory, sum.failed, sum.numbersTwice, sum.setBack, sum.wrongRemovals, sum.orphaned,
                    sum.orphanSeconds, sum.cleared, sum.claimsRemovedLive, sum.wentOn, p99);
        }

    fprintf(out, "\n### Sends into one shared directory (Queue 0), uploads of 1-4 s, clients over 60 s, 2%% stopping\n\n");
    fprintf(out, "| clients | RTT | rule | sent | failed | sends begun while another was under way | locks removed from a live holder "
                 "| left over / standing | went on without | median s | p99 s |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    // A send holds the lock for 1 to 4 s by default, much longer than a counter round, so far
    // fewer clients are enough to fill it.
    for (int n : {10, 100})
        for (LockRule rule : kRules) {
            SimConfig c = Faulty(n, kMixes[1], rule, 4);
            c.sends = true;
            // Crashes and slow replies remain, so a lock can still be left behind by a client that
            // stopped.
            c.drop = c.shortRead = 0;
            // For sends gotDirectory counts finished sends, and the times run from the client's
            // start until its release is over, the hold included.
            SimResult r = RunLockSimulation(c);
            fprintf(out, "| %d | %s | %s | %d | %d | %d | %d | %d / %.0f s | %d | %.1f | %.1f |\n", n, kMixes[1].name,
                    RuleName(rule), r.gotDirectory, r.failed, r.sendOverlaps, r.wrongRemovals, r.orphaned,
                    r.orphanSeconds, r.wentOn, r.medianMs / 1000, r.p99Ms / 1000);
        }

    // The figures in this text are typed in, not taken from the runs above. After a change to the
    // protocol, the model, the seeds or the settings they have to be compared with the new tables
    // by hand.
    fprintf(out, "\nReading the figures: under today's rule a client that waited out its attempts goes on and then "
                 "removes the lock of the client inside, so a third gets in: as soon as the lock is contended "
                 "(100 clients and more) numbers are handed out twice and the counter is set back, with or "
                 "without crashes. Under the chosen rule, while every client that takes the lock also lets it "
                 "go (no crashes, no dropped connections), nothing is handed out twice, the counter never goes "
                 "back and no lock is removed from its holder. A client that stops while holding leaves a lock "
                 "that stands about 30 s before a waiter clears it; a lock-directory protocol cannot tell a "
                 "very slow holder from a dead one, and the side-by-side table shows what each clearing rule "
                 "costs: never clearing blocks every later client for good, one still round clears fast but "
                 "meets slow holders, three rounds with the look before the release come closest to the "
                 "never-clearing rule's safety, yet still let two waiters clear the same lock about one round trip "
                 "apart, the second removing the first one's new lock. The clearers' claim \"lock.clr\" closes "
                 "that: in every table the chosen rule hands out no number twice, never sets the counter back and "
                 "removes no lock from a live holder. It costs job directories where clients arrive faster than "
                 "the limit (100 at 300 ms: 38 against 62 without the claim): those 62 came from clients inside "
                 "side by side once a second clearer had removed a live lock (19 numbers twice), while 38 is "
                 "what one holder at a time gets through at 300 ms, a round of about a dozen round trips; a claim given up after a single refusal "
                 "removes live clearers' claims and brings the race back. The price at saturation is honesty: when clients arrive "
                 "faster than the protocol's limit (1,000 over 60 s; 100 over 60 s at 300 ms), those that "
                 "cannot get the lock within 120 s fail (\"The lock directory lock.lck was held by others for 120 seconds; no job number taken\") instead of taking a number "
                 "another holds. Sends into one shared directory keep going on without the lock after their "
                 "attempts (there is no counter to show a holder alive), but no longer remove another's lock.\n");
    // The Markdown is complete and closed before the plot is begun, so it stands even when the
    // plot's file cannot be opened.
    fclose(out);
    WriteSvg(svg.c_str(), points);
    return 0;
}
