#include "cli/station/station_display.h"

#include "cli/console_text.h"

namespace {

void Write(const std::string& text) {
    WriteConsoleText(ConsoleStream::kOut, text);  // result ignored: the operator's screen is all there is
}

}  // namespace

std::string FitToColumns(const std::string& text, int columns) {
    std::string fitted;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        int width = 1;
        const size_t bytes = CharacterAt(text, i, width);
        if (used + width > columns) break;
        fitted.append(text, i, bytes);
        used += width;
        i += bytes;
    }
    fitted.append(static_cast<size_t>(columns - used), ' ');
    return fitted;
}

CStationDisplay::CStationDisplay() : m_bInPlace(StreamIsConsole(ConsoleStream::kOut)) {}

void CStationDisplay::UnitStarted(UnitStatus& unit) {
    if (!m_bInPlace) Write(UnitStartLine(unit));
}

void CStationDisplay::UnitProgressed(UnitStatus& unit) {
    if (m_bInPlace) return;  // the next drawing shows it
    const int step = UnitPercent(unit) / 10;
    if (step == unit.shownPercentStep) return;
    unit.shownPercentStep = step;
    Write(UnitPercentLine(unit));
}

void CStationDisplay::UnitEnded(const UnitStatus& unit) {
    if (m_bInPlace) WriteAboveBlock(UnitScreenLine(unit, unit.endMs));
    else Write(UnitEndLine(unit));
}

void CStationDisplay::Notice(const std::string& text) {
    if (m_bInPlace) WriteAboveBlock(text);
    else Write(text + "\n");
}

void CStationDisplay::WriteAboveBlock(const std::string& line) { m_aboveBlock.push_back(line); }

void CStationDisplay::Refresh(const std::vector<const UnitStatus*>& running, const StationTotals& totals,
                              unsigned long long nowMs) {
    if (!m_bInPlace) return;
    // One column short of the width: a full line would move the cursor on.
    const int columns = ConsoleColumns(ConsoleStream::kOut) - 1;
    std::string screen;
    for (const std::string& line : m_aboveBlock) screen += FitToColumns(line, columns) + "\n";
    const int written = static_cast<int>(m_aboveBlock.size() + running.size()) + 1;
    m_aboveBlock.clear();
    for (const UnitStatus* unit : running) screen += FitToColumns(UnitScreenLine(*unit, nowMs), columns) + "\n";
    screen += FitToColumns(TotalsLine(totals), columns) + "\n";
    // Lines of the last drawing below this one's are blanked.
    const int blanks = m_nBlockLines > written ? m_nBlockLines - written : 0;
    for (int i = 0; i < blanks; ++i) screen += FitToColumns("", columns) + "\n";
    // Results ignored: where the cursor cannot move, the block is drawn below.
    if (m_nBlockLines > 0) MoveCursorUp(ConsoleStream::kOut, m_nBlockLines);
    Write(screen);
    if (blanks > 0) MoveCursorUp(ConsoleStream::kOut, blanks);
    const int lines = static_cast<int>(running.size()) + 1;
    m_nBlockLines = lines;
}

void CStationDisplay::Summary(const std::vector<UnitStatus>& finished, const StationTotals& totals) {
    std::string text;
    for (const std::string& line : SummaryLines(finished, totals)) text += line + "\n";
    Write(text);
}
