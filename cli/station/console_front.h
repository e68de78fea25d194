// kelcli's console as the station's front end: the display (station_display.h)
// and, for a station started by keys, the operator's keys on standard input,
// read on a thread of their own so the station never waits for them.
#pragma once

#include <memory>
#include <thread>

#include "cli/station/station_display.h"
#include "cli/station/station_front.h"

struct ConsoleKeys;

class CConsoleFront : public IStationFront {
public:
    CConsoleFront();
    ~CConsoleFront() override;
    CConsoleFront(const CConsoleFront&) = delete;
    CConsoleFront& operator=(const CConsoleFront&) = delete;

    void Refused(const std::string& reason) override;
    void Started(const StationFacts& facts) override;
    void UnitStarted(UnitStatus& unit) override { m_display.UnitStarted(unit); }
    void UnitProgressed(UnitStatus& unit) override { m_display.UnitProgressed(unit); }
    void UnitEnded(const UnitStatus& unit) override { m_display.UnitEnded(unit); }
    void Refresh(const std::vector<const UnitStatus*>& running, const StationTotals& totals,
                 unsigned long long nowMs) override {
        m_display.Refresh(running, totals, nowMs);
    }
    void Notice(const std::string& text) override { m_display.Notice(text); }
    void Summary(const std::vector<UnitStatus>& finished, const StationTotals& totals) override {
        m_display.Summary(finished, totals);
    }
    bool OpenStarts(std::string& problem) override;
    void TakeStarts(std::vector<int>& starts, bool& ended) override;
    void SlotsReady(const std::vector<std::string>& ports, const std::vector<bool>& ready) override;
    void CloseStarts() override;

private:
    CStationDisplay m_display;
    std::shared_ptr<ConsoleKeys> m_keys;  // shared with its reader: see CloseStarts
    std::thread m_reader;
};
