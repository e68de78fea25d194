// What the operator sees of a station run. On a console: a block at the
// bottom with one line per unit under way, rewritten in place, and the
// running totals; a unit that ends leaves its final line above the block.
// Into a pipe or a file: one line per event, each beginning with its port,
// written whole. Called from one thread.
#pragma once

#include <string>
#include <vector>

#include "cli/station/unit_status.h"

class CStationDisplay {
public:
    CStationDisplay();

    void UnitStarted(UnitStatus& unit);
    void UnitProgressed(UnitStatus& unit);
    void UnitEnded(const UnitStatus& unit);
    // On a console: draws the block again (units under way, totals).
    void Refresh(const std::vector<const UnitStatus*>& running, const StationTotals& totals, unsigned long long nowMs);
    // A line of the station's own (a notice), outside the block.
    void Notice(const std::string& text);
    // The summary, below everything.
    void Summary(const std::vector<UnitStatus>& finished, const StationTotals& totals);

private:
    void WriteAboveBlock(const std::string& line);

    const bool m_bInPlace;
    int m_nBlockLines = 0;                  // lines of the block now on the screen
    std::vector<std::string> m_aboveBlock;  // final lines waiting for the next drawing
};

// `text` (kelcli's text) cut to fit in `columns` screen columns (a Hangul
// syllable takes two) and filled with spaces up to them.
std::string FitToColumns(const std::string& text, int columns);
// `text` in rows of `columns` screen columns, each filled with spaces: a
// final line above the block is shown whole (the image's digest), however
// narrow the console.
std::vector<std::string> WrapToColumns(const std::string& text, int columns);
