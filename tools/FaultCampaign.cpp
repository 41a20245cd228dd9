// calvo-fault-campaign: runs seeded transmissions of calvo-cli against
// calvo-module-sim, which first holds a previous configuration, under a mix
// of faults (answer loss, busy and error answers, latency, a module falling
// silent, the bus's host process dying, a second writer, a node replaying
// answers or answering in the module's name, the module stopped or killed and
// restarted at a chosen request, the writer interrupted and retried, answers
// so slow that the time limit runs out), each on a private virtual bus, and
// classifies each run by the writers' exit codes and words and what the
// module committed. Exits 1 when any run was a false success, a false "kept",
// left a mixed state, hung or crashed.

#include "tools/CampaignRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace campaign;

// Runs the whole campaign: checks options and programs, captures the reference configurations,
// runs every mix on worker threads, then prints totals, a per-kind table and the details of each
// bad run. Bad options or a missing program end it with exit code 2 before anything runs.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Seeded fault runs of calvo-cli transmit against calvo-module-sim, classified.");
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Number of runs (default 30).", "N", "30");
    const QCommandLineOption seedOption("seed", "Seed of the fault mixes (default 1).", "S", "1");
    const QCommandLineOption jobsOption("jobs", "Runs at the same time (default 2).", "J", "2");
    const QCommandLineOption timeoutOption(
        "timeout", "Seconds after which a run counts as hung (default 90).", "S", "90");
    const QCommandLineOption binOption(
        "bin", "Folder of calvo-cli and calvo-module-sim (default: this program's).", "DIR");
    const QCommandLineOption verboseOption("verbose", "Print every run.");
    parser.addOptions(
        {runsOption, seedOption, jobsOption, timeoutOption, binOption, verboseOption});
    parser.process(app);

    // Each toInt or toUInt sets one flag, so any value that is not a number, such as "abc", fails
    // the check below along with the range limits on runs, jobs and timeout.
    bool ok[4] = {};
    const int runs = parser.value(runsOption).toInt(&ok[0]);
    const uint seed = parser.value(seedOption).toUInt(&ok[1]);
    const int jobs = parser.value(jobsOption).toInt(&ok[2]);
    const int timeoutS = parser.value(timeoutOption).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || runs < 1 || jobs < 1 || jobs > 32 || timeoutS < 5) {
        std::fputs("calvo-fault-campaign: --runs, --jobs (1..32), --seed and --timeout (>= 5) need "
                   "numbers\n",
                   stderr);
        return 2;
    }
    // Without --bin, both programs are looked for in the folder that holds this executable.
    const QDir bin(parser.isSet(binOption) ? parser.value(binOption)
                                           : QCoreApplication::applicationDirPath());
    const Programs programs{bin.filePath("calvo-cli"), bin.filePath("calvo-module-sim")};
    // Checking both programs here means a missing one gives a single message and exit 2, instead
    // of a campaign in which every run fails to start.
    for (const QString& program : {programs.cli, programs.sim})
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "calvo-fault-campaign: %s is missing\n", qPrintable(program));
            return 2;
        }

    References refs;
    QString error;
    // The references are captured once, with the same time limit as a run, converted to
    // milliseconds; every run is later compared against them, so a failure here ends the campaign
    // with 1 before any run.
    if (!CaptureReferences(programs, timeoutS * 1000, refs, error)) {
        std::fprintf(stderr, "calvo-fault-campaign: %s\n", qPrintable(error));
        return 1;
    }

    // The mixes are built on the main thread before any worker starts, so workers only read them;
    // they are kept for the per-kind table and the final report.
    std::vector<FaultMix> mixes;
    for (int i = 0; i < runs; ++i)
        mixes.push_back(MixForRun(seed, i));
    // Results are sized in advance, and each worker writes only the slot whose index it drew, so
    // no two threads touch the same element and results needs no lock.
    std::vector<RunResult> results(static_cast<size_t>(runs));
    std::atomic<int> next{0};
    std::mutex printLock;
    const bool verbose = parser.isSet(verboseOption);
    std::vector<QThread*> workers;
    // No more threads than runs are started: with --jobs 4 and --runs 2, two threads.
    for (int j = 0; j < std::min(jobs, runs); ++j) {
        workers.push_back(QThread::create([&] {
            // The atomic post-increment hands each index to exactly one thread. With 2 threads and
            // 3 runs, one draws 0 and the other 1; whichever finishes first draws 2, and the other
            // draws 3 and stops.
            for (int i = next++; i < runs; i = next++) {
                results[static_cast<size_t>(i)] =
                    Run(programs, refs, mixes[static_cast<size_t>(i)], timeoutS * 1000);
                const RunResult& r = results[static_cast<size_t>(i)];
                // The lock covers only the printing, so lines from different threads do not
                // interleave while the runs themselves proceed in parallel.
                std::lock_guard<std::mutex> lock(printLock);
                if (verbose || IsBad(r.outcome))
                    std::fprintf(stderr, "run %d (%s): %s, %lld ms\n", i,
                                 qPrintable(mixes[static_cast<size_t>(i)].Describe()),
                                 OutcomeName(r.outcome), static_cast<long long>(r.elapsedMs));
            }
        }));
        workers.back()->start();
    }
    // Every thread must finish before results are read below. Each thread is deleted only after
    // wait returns.
    for (QThread* worker : workers) {
        worker->wait();
        delete worker;
    }

    int counts[kOutcomeCount] = {};
    qint64 longest = 0;
    int bad = 0;
    for (const RunResult& r : results) {
        // The tally indexes by the enum's value, which depends on Outcome's eight members staying
        // numbered 0 to 7 in line with kOutcomeCount.
        ++counts[static_cast<int>(r.outcome)];
        longest = std::max(longest, r.elapsedMs);
        bad += IsBad(r.outcome) ? 1 : 0;
    }
    std::printf("Fault campaign: %d runs, seed %u\n", runs, seed);
    std::printf(
        "Every run first writes a previous configuration, then a new one under one or two of:\n"
        "  answer loss (0.002/0.01/0.03), busy answers (0.1/0.3/0.6), error answers "
        "(0.05/0.2),\n  latency (1..20 ms), silent after 1..300 frames, loss of the bus's host "
        "process\n  (0.1..0.6 s), a second writer (0..0.5 s later), a node replaying answers "
        "(0.1/0.5/1),\n  stray answers in the module's name (0.005/0.02/0.05), the module "
        "stopped (SIGSTOP)\n  or killed and restarted at request 1..180, the writer interrupted "
        "(SIGINT/SIGTERM,\n  0.1..0.6 s) and retried at once, latency to the limit "
        "(112/140/160 ms)\n\n");
    for (int o = 0; o < kOutcomeCount; ++o)
        std::printf("%6d  %s\n", counts[o], OutcomeName(static_cast<Outcome>(o)));

    // Per fault kind: the runs that had it (a run with two kinds counts for both).
    std::printf("\n%-28s %5s %7s %7s %7s %7s %7s %5s %5s %5s\n", "fault kind", "runs", "success",
                "kept", "taken?", "false", "false", "mixed", "hang", "crash");
    // This second header row completes the two-word column titles "false success" and "false kept"
    // above it.
    std::printf("%-28s %5s %7s %7s %7s %7s %7s %5s %5s %5s\n", "", "", "", "", "", "success",
                "kept", "", "", "");
    for (int k = 0; k < kFaultKindCount; ++k) {
        int byOutcome[kOutcomeCount] = {};
        int total = 0;
        for (int i = 0; i < runs; ++i) {
            const auto& kinds = mixes[static_cast<size_t>(i)].kinds;
            // Each kind scans all runs, so a run with two kinds is counted once under each.
            if (std::find(kinds.begin(), kinds.end(), static_cast<FaultKind>(k)) == kinds.end())
                continue;
            ++total;
            ++byOutcome[static_cast<int>(results[static_cast<size_t>(i)].outcome)];
        }
        auto n = [&byOutcome](Outcome o) { return byOutcome[static_cast<int>(o)]; };
        // The columns follow the header's order: "success" is TrueSuccess, "kept" is HonestFailure
        // and "taken?" is FailureNewTaken.
        std::printf("%-28s %5d %7d %7d %7d %7d %7d %5d %5d %5d\n",
                    FaultKindName(static_cast<FaultKind>(k)), total, n(Outcome::TrueSuccess),
                    n(Outcome::HonestFailure), n(Outcome::FailureNewTaken),
                    n(Outcome::FalseSuccess), n(Outcome::WrongClaim), n(Outcome::MixedState),
                    n(Outcome::Hang), n(Outcome::Crash));
    }
    std::printf("\nLongest run: %lld ms (detection included)\n", static_cast<long long>(longest));
    // Only bad runs are listed, each with its mix, the detail from Run and the command that
    // reproduces it.
    for (int i = 0; i < runs; ++i) {
        const RunResult& r = results[static_cast<size_t>(i)];
        if (!IsBad(r.outcome))
            continue;
        std::printf("\nRun %d: %s (%s)\n  %s\n  to reproduce:\n    %s\n", i, OutcomeName(r.outcome),
                    qPrintable(mixes[static_cast<size_t>(i)].Describe()), qPrintable(r.detail),
                    qPrintable(r.reproduce));
    }
    return bad == 0 ? 0 : 1;
}
