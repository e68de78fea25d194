#include "cli/station/station_display.h"

#include "cli/console_text.h"

namespace {

void Write(const std::string& text) {
    WriteConsoleText(ConsoleStream::kOut, text);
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

std::vector<std::string> WrapToColumns(const std::string& text, int columns) {
    std::vector<std::string> rows;
    size_t i = 0;
    do {
        std::string row;
        int used = 0;
        while (i < text.size()) {
            int width = 1;
            const size_t bytes = CharacterAt(text, i, width);
            if (used + width > columns && used > 0) break;
            row.append(text, i, bytes);
            used += width;
            i += bytes;
        }
        rows.push_back(FitToColumns(row, columns));
    } while (i < text.size());
    return rows;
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
    int aboveRows = 0;
    for (const std::string& line : m_aboveBlock)
        for (const std::string& row : WrapToColumns(line, columns)) {
            screen += row + "\n";
            ++aboveRows;
        }
    const int written = aboveRows + static_cast<int>(running.size()) + 1;
    m_aboveBlock.clear();
    for (const UnitStatus* unit : running) screen += FitToColumns(UnitScreenLine(*unit, nowMs), columns) + "\n";
    screen += FitToColumns(TotalsLine(totals), columns) + "\n";
    // Lines of the last drawing below this one's are blanked.
    const int blanks = m_nBlockLines > written ? m_nBlockLines - written : 0;
    for (int i = 0; i < blanks; ++i) screen += FitToColumns("", columns) + "\n";
    // The terminal's own echo of a Ctrl+C ("^C") moves the cursor where the
    // console may not know it: a carriage return puts it back at the line's
    // start before the cursor is moved, so no line is drawn from its middle.
    Write("\r");
    // Where the cursor cannot move, the block is drawn below.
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
