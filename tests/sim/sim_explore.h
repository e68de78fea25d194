// Searching the schedules of simulated runs: every schedule with at most a
// given number of faults (exhaustive, depth first, each run replaying a
// prefix of decisions and taking the undisturbed way after it), or runs from
// seeds. A failing schedule is shortened (faults taken out one at a time
// while it still fails) and reported with its trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/sim_run.h"

namespace ksim {

struct Failure {
    RunSetup setup;
    std::uint64_t seed = 0;      // random runs; 0 for the exhaustive search
    std::vector<int> schedule;   // the shortened schedule, replayable
    std::string report;          // what failed, the schedule, the trace
};

struct SearchTally {
    long long runs = 0;
    long long outsideGuarantee = 0;  // runs outside the guarantee of a success
    long long successes = 0;
    std::vector<Failure> failures;
};

// Every schedule of `setup` with at most `maxFaults` faults; stops at the
// first failure when `stopAtFailure`.
SearchTally SearchExhaustively(const RunSetup& setup, int maxFaults, bool stopAtFailure);

// The setup a seed stands for (image of 1 to 5 blocks, any user speed, a
// receiver and line drawn from the whole range; with `minTimerMs`, only
// receivers whose own timer is at least that long) and its run with faults
// at random.
RunSetup SetupOfSeed(std::uint64_t seed, std::int64_t minTimerMs = 0);
void RunSeed(std::uint64_t seed, SearchTally& tally, std::int64_t minTimerMs = 0);

// The shortest failing schedule found from `schedule`, and its report.
Failure Shorten(const RunSetup& setup, std::vector<int> schedule, std::uint64_t seed);

}  // namespace ksim
