// One unit as the station follows it, and the texts the operator sees of it
// and of the whole run (CP949, like all of kelcli's texts).
#pragma once

#include <string>
#include <vector>

#include "cli/unit_events.h"

// A unit stopped by the operator's Ctrl+C neither passed nor failed: it is
// no part of the yield.
enum class UnitPhase { kRunning, kPassed, kFailed, kStopped };

struct UnitStatus {
    std::string port;
    std::string serial;  // the serial number the station gave the unit (UTF-8); empty: none
    std::string slot;    // where its port is on the machine, as the system tells it (UTF-8); else the port's name
    UnitPhase phase = UnitPhase::kRunning;
    UnitProgressEvent progress;
    unsigned long long startMs = 0;  // steady clock
    unsigned long long endMs = 0;
    // The first acknowledged block: the line's throughput is taken from there.
    unsigned long long firstAckMs = 0;
    long long firstAckBytes = 0;
    UnitEndEvent end;  // once ended
    UnitImageEvent image;  // the bytes the unit read and sent, once it told them
    int shownPercentStep = -1;  // the last percent step written into a pipe
};

// The percentage the device has taken, 0..100 (0 before the image size is known).
int UnitPercent(const UnitStatus& unit);
// Takes a progress event at `nowMs`.
void ApplyProgress(UnitStatus& unit, const UnitProgressEvent& progress, unsigned long long nowMs);
// Takes the unit's end at `nowMs`; PASS only for a run that succeeded, and a
// run that failed after the operator's stop (`stopAsked`) without coming to
// a result of the device's is stopped rather than failed.
void ApplyEnd(UnitStatus& unit, const UnitEndEvent& end, unsigned long long nowMs, bool stopAsked = false);

// The exit status a unit is judged by: its process's, except that a unit
// that never told its end has not passed, whatever its process's status
// (one ended from outside may end with 0: Wine gives a killed process 0).
int JudgedExitStatus(bool endReported, int exitStatus);

// The unit's line on a console, rewritten in place while it runs: port,
// percent, bytes, throughput, time left; then PASS, or FAIL and the reason.
std::string UnitScreenLine(const UnitStatus& unit, unsigned long long nowMs);
// Into a pipe, one line per event, each beginning with the port.
std::string UnitStartLine(const UnitStatus& unit);
std::string UnitPercentLine(const UnitStatus& unit);
std::string UnitEndLine(const UnitStatus& unit);

// The station's yield so far.
struct StationTotals {
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    // The time the passed units took: from the first unit's start to the
    // last pass's end (steady clock); 0 before a pass.
    unsigned long long workMs = 0;
    // Record lines the line's database has not taken yet; -1: no database.
    int databaseWaiting = -1;
};
// Adds a unit that has ended; `firstStartMs` is the first unit's start.
void CountUnit(StationTotals& totals, const UnitStatus& unit, unsigned long long firstStartMs);
// Units per hour are shown once the passes cover this much time: over a few
// seconds the figure says nothing about a shift.
const unsigned long long kUnitsPerHourAfterMs = 60000;

// Running totals: passed, failed, stopped (when any), units per hour (the
// passed units over the time they took, once it means something).
std::string TotalsLine(const StationTotals& totals);
// The summary at the end: the totals, then every unit of `finished` that
// failed or was stopped, with its reason.
std::vector<std::string> SummaryLines(const std::vector<UnitStatus>& finished, const StationTotals& totals);
