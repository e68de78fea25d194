// The simulation's soak and search from the command line:
//   kel_simulate --seconds N [--from SEED] [--min-timer MS]
//                                            random seeds for N seconds (--min-timer: only
//                                            receivers whose own timer is at least MS)
//   kel_simulate --seed SEED                 one seed, its trace shown
//   kel_simulate --search K [--size BYTES] [--part I/N]
//                                            every schedule with up to K faults, on every
//                                            searched receiver and line and image size
//                                            (--part: every Nth of those, from the Ith)
// A failure prints its seed, the shortened schedule and its trace; the exit
// status is 1 when any run failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/sim_explore.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system's date during a soak can't stretch
// or cut short the time measured.
double SecondsSince(Clock::time_point begun) {
    return std::chrono::duration<double>(Clock::now() - begun).count();
}

// Prints the totals and then each failure's report, and turns the tally into the exit status: 0
// with no failures, otherwise 1. Usage() returns 2, so a script can tell a bad command line from a
// failed run.
int Report(const ksim::SearchTally& tally, double seconds) {
    std::printf("%lld runs in %.1f s, %lld successes, %lld outside the guarantee, %zu failed\n",
                tally.runs, seconds, tally.successes, tally.outsideGuarantee, tally.failures.size());
    for (const ksim::Failure& failure : tally.failures) std::printf("%s\n", failure.report.c_str());
    return tally.failures.empty() ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kel_simulate --seconds N [--from SEED] [--min-timer MS] | --seed SEED [--min-timer MS] | --search K [--size BYTES] [--part I/N]\n");
    return 2;
}

// The images the deep search runs: one block (short of a block), exactly two,
// two and a bit, and three.
const int kSearchSizes[] = {1000, 2048, 2100, 3072};

int Search(int maxFaults, long long onlySize, int part, int parts, Clock::time_point begun) {
    ksim::SearchTally tally;
    int task = 0;
    for (const ksim::ReceiverProfile& profile : ksim::SearchedProfiles()) {
        for (int bytes : kSearchSizes) {
            if (onlySize > 0 && bytes != onlySize) continue;
            if (task++ % parts != part) continue;
            ksim::SearchTally one = ksim::SearchExhaustively(ksim::RunSetup{bytes, 38400, false, profile}, maxFaults, true);
            std::printf("%s, %d bytes: %lld runs, first failure %s after %.2f s\n", profile.name.c_str(), bytes,
                        one.runs, one.failures.empty() ? "none" : "found", SecondsSince(begun));
            std::fflush(stdout);
            tally.runs += one.runs;
            tally.successes += one.successes;
            tally.outsideGuarantee += one.outsideGuarantee;
            tally.failures.insert(tally.failures.end(), one.failures.begin(), one.failures.end());
        }
    }
    return Report(tally, SecondsSince(begun));
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = -1;
    long long from = 1, seed = -1, search = -1, size = -1, minTimer = 0;
    int part = 0, parts = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(value);
        else if (!std::strcmp(argv[i], "--from")) from = std::atoll(value);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::atoll(value);
        else if (!std::strcmp(argv[i], "--search")) search = std::atoll(value);
        else if (!std::strcmp(argv[i], "--size")) size = std::atoll(value);
        else if (!std::strcmp(argv[i], "--min-timer")) minTimer = std::atoll(value);
        else if (!std::strcmp(argv[i], "--part")) {
            if (std::sscanf(value, "%d/%d", &part, &parts) != 2 || parts < 1 || part < 0 || part >= parts) return Usage();
        } else return Usage();
    }
    if (argc < 3 || argc % 2 == 0) return Usage();
    const Clock::time_point begun = Clock::now();
    ksim::SearchTally tally;
    if (seed >= 0) {
        ksim::RunSeed(static_cast<std::uint64_t>(seed), tally, minTimer);
        if (tally.failures.empty()) {
            const ksim::RunSetup setup = ksim::SetupOfSeed(static_cast<std::uint64_t>(seed), minTimer);
            ksim::CChoiceSource choices = ksim::CChoiceSource::Random(static_cast<std::uint64_t>(seed), 0.06);
            const ksim::RunOutcome outcome = ksim::RunOnce(setup, choices, true);
            std::printf("receiver and line: %s\n", setup.profile.Describe().c_str());
            for (const std::string& line : outcome.trace) std::printf("%s\n", line.c_str());
        }
        return Report(tally, SecondsSince(begun));
    }
    if (search >= 0) return Search(static_cast<int>(search), size, part, parts, begun);
    if (seconds < 0) return Usage();
    std::uint64_t next = static_cast<std::uint64_t>(from);
    while (SecondsSince(begun) < seconds) {
        ksim::RunSeed(next++, tally, minTimer);
        if (!tally.failures.empty()) {
            std::printf("first failure at seed %llu, after %lld runs and %.2f s\n",
                        static_cast<unsigned long long>(next - 1), tally.runs, SecondsSince(begun));
            break;
        }
    }
    return Report(tally, SecondsSince(begun));
}
