// One unit as the station follows it, and the texts the operator sees of it
// and of the whole run (CP949, like all of kelcli's texts).
#pragma once

#include <string>
#include <vector>

#include "cli/unit_events.h"

enum class UnitPhase { kRunning, kPassed, kFailed };

struct UnitStatus {
    std::string port;
    UnitPhase phase = UnitPhase::kRunning;
    UnitProgressEvent progress;
    unsigned long long startMs = 0;  // steady clock
    unsigned long long endMs = 0;
    // The first acknowledged block: the line's throughput is taken from there.
    unsigned long long firstAckMs = 0;
    long long firstAckBytes = 0;
    UnitEndEvent end;  // once ended
    int shownPercentStep = -1;  // the last percent step written into a pipe
};

// The percentage the device has taken, 0..100 (0 before the image size is known).
int UnitPercent(const UnitStatus& unit);
// Takes a progress event at `nowMs`.
void ApplyProgress(UnitStatus& unit, const UnitProgressEvent& progress, unsigned long long nowMs);
// Takes the unit's end at `nowMs`; PASS only for a run that succeeded.
void ApplyEnd(UnitStatus& unit, const UnitEndEvent& end, unsigned long long nowMs);

// The unit's line on a console, rewritten in place while it runs: port,
// percent, bytes, throughput, time left; then PASS, or FAIL and the reason.
std::string UnitScreenLine(const UnitStatus& unit, unsigned long long nowMs);
// Into a pipe, one line per event, each beginning with the port.
std::string UnitStartLine(const UnitStatus& unit);
std::string UnitPercentLine(const UnitStatus& unit);
std::string UnitEndLine(const UnitStatus& unit);

// Running totals: passed, failed, units per hour since the station began.
std::string TotalsLine(int passed, int failed, unsigned long long elapsedMs);
// The summary at the end: the totals, then every failed unit with its reason.
std::vector<std::string> SummaryLines(const std::vector<UnitStatus>& finished, unsigned long long elapsedMs);
