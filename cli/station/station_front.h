// What the station's engine (station_run.cpp) tells the one who shows it to
// the operator, and what it asks of it: kelcli's console (console_front.*)
// and kel's station window each implement this once. The units, their
// processes, their output, their ends, the record and the counters are the
// engine's; a front end only shows them and passes the operator's starts.
// Every call comes on the engine's thread.
#pragma once

#include <string>
#include <vector>

#include "cli/station/unit_status.h"

// The station as it starts: what the operator checks before the first unit.
struct StationFacts {
    std::string name;       // the record's station name (UTF-8)
    std::string imagePath;  // the image's full path (UTF-8)
    long long imageSize = 0;
    std::string imageSha256;  // 64 hex digits
};

class IStationFront {
public:
    virtual ~IStationFront() = default;

    // The station does not start: why (kelcli's text), before any port opened.
    virtual void Refused(const std::string& reason) = 0;
    // The station has checked its image, record and serial numbers.
    virtual void Started(const StationFacts& facts) = 0;
    virtual void UnitStarted(UnitStatus& unit) = 0;
    virtual void UnitProgressed(UnitStatus& unit) = 0;
    virtual void UnitEnded(const UnitStatus& unit) = 0;
    // A few times a second: the units under way and the totals.
    virtual void Refresh(const std::vector<const UnitStatus*>& running, const StationTotals& totals,
                         unsigned long long nowMs) = 0;
    // A line of the station's own (kelcli's text).
    virtual void Notice(const std::string& text) = 0;
    // The end: the units that did not pass, and the totals.
    virtual void Summary(const std::vector<UnitStatus>& finished, const StationTotals& totals) = 0;

    // A station whose slots start when the operator asks (trigger key).
    // Opens the operator's input; false (with Refused's words in `problem`)
    // when there is none.
    virtual bool OpenStarts(std::string& problem) = 0;
    // The starts asked for since the last call (kAllSlots, or a slot's
    // number from 1), and whether the operator's input has ended (no more
    // will come: the station ends once its units are done).
    virtual void TakeStarts(std::vector<int>& starts, bool& ended) = 0;
    // The slots (the listed ports in their order) and which of them a start
    // would start now.
    virtual void SlotsReady(const std::vector<std::string>& ports, const std::vector<bool>& ready) = 0;
    // The station is done with the operator's input.
    virtual void CloseStarts() = 0;
};
