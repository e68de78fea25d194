/*
 * Runs schedules against one setup and turns the failing ones into short, traced reports. The
 * exhaustive search builds its next prefix from the decisions the last run took, while a seed
 * yields both a setup and a random source. Either way a run with violations goes to Shorten, which
 * replays it with fewer faults and then once more with tracing on. All this rests on runs being
 * repeatable: the same setup and schedule must meet the same decision points.
 */
#include "tests/sim/sim_explore.h"

#include <algorithm>
#include <random>

namespace ksim {

namespace {

const double kRandomFaultRate = 0.06;

RunOutcome Replay(const RunSetup& setup, const std::vector<int>& schedule, bool tracing,
                  std::vector<Decision>* decisions = nullptr) {
    CChoiceSource choices = CChoiceSource::Replay(schedule);
    RunOutcome outcome = RunOnce(setup, choices, tracing);
    if (decisions) *decisions = choices.Decisions();
    return outcome;
}

// The schedule as taken, without the undisturbed tail.
std::vector<int> Trimmed(std::vector<int> schedule) {
    while (!schedule.empty() && schedule.back() == 0) schedule.pop_back();
    return schedule;
}

// A success is counted by the result alone, so a run with violations can be among them.
void Count(const RunOutcome& outcome, SearchTally& tally) {
    ++tally.runs;
    if (outcome.outsideGuarantee) ++tally.outsideGuarantee;
    if (outcome.result == 0) ++tally.successes;
}

}  // namespace

SearchTally SearchExhaustively(const RunSetup& setup, int maxFaults, bool stopAtFailure) {
    SearchTally tally;
    std::vector<int> prefix;
    for (;;) {
        std::vector<Decision> decisions;
        // The empty first prefix gives the run without faults. A run may ask more often than the
        // prefix is long, and those further points are where the search branches next.
        const RunOutcome outcome = Replay(setup, prefix, false, &decisions);
        Count(outcome, tally);
        if (!outcome.violations.empty()) {
            std::vector<int> taken;
            for (const Decision& d : decisions) taken.push_back(d.value);
            tally.failures.push_back(Shorten(setup, taken, 0));
            if (stopAtFailure) return tally;
        }
        // The next schedule in depth-first order: the last decision that can
        // still take another way within the fault budget does, and what
        // follows it starts undisturbed again.
        const size_t n = decisions.size();
        std::vector<int> faultsBefore(n + 1, 0);
        for (size_t i = 0; i < n; ++i) faultsBefore[i + 1] = faultsBefore[i] + (decisions[i].value != 0);
        bool advanced = false;
        for (size_t i = n; i-- > 0;) {
            const Decision& d = decisions[i];
            // A decision that is already a fault costs no more of the budget when it moves on to
            // its next value. With maxFaults 1 and decisions 0 0 1 of arity 2, the last has no
            // value left, so the middle one is raised and the next prefix is 0 1.
            const int faults = faultsBefore[i] + 1;
            if (d.value + 1 < d.point.arity && faults <= maxFaults) {
                prefix.clear();
                for (size_t j = 0; j < i; ++j) prefix.push_back(decisions[j].value);
                prefix.push_back(d.value + 1);
                advanced = true;
                break;
            }
        }
        if (!advanced) return tally;
    }
}

RunSetup SetupOfSeed(std::uint64_t seed, std::int64_t minTimerMs) {
    // The mask gives the setup another stream than the fault source, which RunSeed seeds with the
    // plain seed. The order of the draws below decides what a seed stands for.
    std::mt19937_64 random(seed ^ 0x5EEDF00Dull);
    static const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};
    const int blocks = 1 + static_cast<int>(random() % 5);
    const int tail = static_cast<int>(random() % 3);  // a full last block, a short one, a single byte
    // For three blocks this gives 3072, 2572 or 2049 bytes, so the last block holds 1024, 524 or
    // 1.
    const int size = blocks * 1024 - (tail == 0 ? 0 : tail == 1 ? 500 : 1023);
    const int speed = kSpeeds[random() % 5];
    // Drawn again until the timer is long enough. minTimerMs must not exceed 10000, the longest
    // timer RandomProfile offers, or the redraw never ends.
    ReceiverProfile profile = RandomProfile(random);
    while (profile.ownTimerUs < minTimerMs * 1000) profile = RandomProfile(random);
    return RunSetup{size, speed, true, profile};
}

void RunSeed(std::uint64_t seed, SearchTally& tally, std::int64_t minTimerMs) {
    const RunSetup setup = SetupOfSeed(seed, minTimerMs);
    CChoiceSource choices = CChoiceSource::Random(seed, kRandomFaultRate);
    const RunOutcome outcome = RunOnce(setup, choices, false);
    Count(outcome, tally);
    if (!outcome.violations.empty()) tally.failures.push_back(Shorten(setup, choices.Values(), seed));
}

Failure Shorten(const RunSetup& setup, std::vector<int> schedule, std::uint64_t seed) {
    schedule = Trimmed(schedule);
    // Take faults out, one at a time, while the run still fails; again until
    // none can go.
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (size_t i = 0; i < schedule.size(); ++i) {
            if (schedule[i] == 0) continue;
            std::vector<int> fewer = schedule;
            fewer[i] = 0;
            std::vector<Decision> decisions;
            if (Replay(setup, fewer, false, &decisions).violations.empty()) continue;
            std::vector<int> taken;
            for (const Decision& d : decisions) taken.push_back(d.value);
            // Taking a fault out can change which points the run meets later, so the values it
            // really took replace the schedule. Each replacement has at least one fault fewer,
            // which is why the loops end.
            schedule = Trimmed(taken);
            shorter = true;
        }
    }
    std::vector<Decision> decisions;
    const RunOutcome outcome = Replay(setup, schedule, true, &decisions);
    Failure failure{setup, seed, schedule, ""};
    std::string& report = failure.report;
    char line[200];
    std::snprintf(line, sizeof line, "image %d bytes, user speed %d, seed %llu, result %d\n", setup.imageSize,
                  setup.userSpeed, static_cast<unsigned long long>(seed), outcome.result);
    report += line;
    report += "  receiver and line: " + setup.profile.Describe() + "\n";
    for (const std::string& violation : outcome.violations) report += "  violated: " + violation + "\n";
    report += "  faults:";
    for (const Decision& d : decisions) {
        if (d.value == 0) continue;
        std::snprintf(line, sizeof line, " [%s, block %d: %d]", ChoiceKindName(d.point.kind), d.point.block, d.value);
        report += line;
    }
    report += "\n  schedule:";
    for (int value : schedule) report += " " + std::to_string(value);
    report += "\n";
    for (const std::string& step : outcome.trace) report += "    " + step + "\n";
    return failure;
}

}  // namespace ksim
