#include "cli/station/unit_status.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "download/formatted_text.h"

namespace {

// Percent steps between two lines of a unit's progress into a pipe.
const int kPercentStepForPipe = 10;

// Needs endMs set: while it is still 0 the unsigned subtraction would wrap to a huge time.
double Seconds(const UnitStatus& unit) { return (unit.endMs - unit.startMs) / 1000.0; }

std::string Outcome(const UnitStatus& unit) {
    if (unit.phase == UnitPhase::kPassed)
        return FormattedText("PASS  %lld B  %.1f s", unit.progress.bytesAcknowledged, Seconds(unit));
    std::string text = FormattedText("%s  %.1f s", unit.phase == UnitPhase::kStopped ? "STOPPED" : "FAIL", Seconds(unit));
    if (unit.end.result != 0 && unit.end.result != kNoDownloadResult) text += FormattedText("  (%d)", unit.end.result);
    if (!unit.end.reason.empty()) text += "  " + unit.end.reason;
    return text;
}

}  // namespace

int UnitPercent(const UnitStatus& unit) {
    if (unit.progress.imageSize <= 0) return 0;
    // Rounds down, so 999 of 1000 bytes gives 99 and 100 appears only once every byte is
    // acknowledged.
    const long long percent = unit.progress.bytesAcknowledged * 100 / unit.progress.imageSize;
    return static_cast<int>(percent > 100 ? 100 : percent);
}

void ApplyProgress(UnitStatus& unit, const UnitProgressEvent& progress, unsigned long long nowMs) {
    if (unit.firstAckMs == 0) {
        unit.firstAckMs = nowMs | 1;  // 0 means none yet
        unit.firstAckBytes = progress.bytesAcknowledged;
    }
    unit.progress = progress;
}

int JudgedExitStatus(bool endReported, int exitStatus) {
    return !endReported && exitStatus == kExitSuccess ? kExitDownloadFailed : exitStatus;
}

void ApplyEnd(UnitStatus& unit, const UnitEndEvent& end, unsigned long long nowMs, bool stopAsked) {
    unit.end = end;
    if (end.progress.imageSize >= 0) unit.progress = end.progress;
    unit.endMs = nowMs;
    if (end.exitStatus == 0) unit.phase = UnitPhase::kPassed;
    else if (stopAsked && end.result == kNoDownloadResult) unit.phase = UnitPhase::kStopped;
    else unit.phase = UnitPhase::kFailed;
}

std::string UnitScreenLine(const UnitStatus& unit, unsigned long long nowMs) {
    if (unit.phase != UnitPhase::kRunning) return unit.port + "  " + Outcome(unit);
    // The line's pace from the first block the device took: the frame and
    // the reopen before it are no part of the transfer.
    ProgressSample sample{UnitPercent(unit), unit.progress.bytesAcknowledged, unit.progress.imageSize, 0};
    if (unit.firstAckMs != 0 && unit.progress.bytesAcknowledged > unit.firstAckBytes) {
        // Scaled so that the bytes since the first block over this time give
        // the same rate as all bytes over the sample's time.
        const double since = static_cast<double>(nowMs - unit.firstAckMs);
        // With 1000 bytes at the first block and 5000 bytes 2000 ms later, the rate is 4000 / 2000
        // = 2 bytes per ms, and the sample's time becomes 5000 / 2 = 2500 ms.
        const double rate = (unit.progress.bytesAcknowledged - unit.firstAckBytes) / since;
        sample.elapsedMs = static_cast<unsigned long>(unit.progress.bytesAcknowledged / rate);
    }
    if (unit.progress.imageSize < 0) {
        sample.bytesDone = -1;
        sample.bytesTotal = -1;
    }
    return unit.port + "  " + FormatProgressLine(sample);
}

std::string UnitStartLine(const UnitStatus& unit) { return unit.port + " 시작\n"; }

std::string UnitPercentLine(const UnitStatus& unit) {
    const int percent = UnitPercent(unit);
    return FormattedText("%s %3d%%\n", unit.port.c_str(), percent - percent % kPercentStepForPipe);
}

std::string UnitEndLine(const UnitStatus& unit) { return unit.port + " " + Outcome(unit) + "\n"; }

void CountUnit(StationTotals& totals, const UnitStatus& unit, unsigned long long firstStartMs) {
    switch (unit.phase) {
        case UnitPhase::kPassed:
            ++totals.passed;
            // Keeps the latest pass end, since units running side by side may be counted out of
            // order; the first test keeps the unsigned difference from wrapping.
            if (unit.endMs > firstStartMs && unit.endMs - firstStartMs > totals.workMs)
                totals.workMs = unit.endMs - firstStartMs;
            break;
        case UnitPhase::kStopped: ++totals.stopped; break;
        case UnitPhase::kFailed: ++totals.failed; break;
        case UnitPhase::kRunning: break;
    }
}

std::string TotalsLine(const StationTotals& totals) {
    std::string line = FormattedText("통과 %d  실패 %d", totals.passed, totals.failed);
    if (totals.stopped > 0) line += FormattedText("  중단 %d", totals.stopped);
    if (totals.passed > 0 && totals.workMs >= kUnitsPerHourAfterMs)
        line += FormattedText("  시간당 %.0f대", totals.passed * 3600000.0 / totals.workMs);
    if (totals.databaseWaiting >= 0) line += FormattedText("  DB 대기 %d줄", totals.databaseWaiting);
    return line;
}

std::vector<std::string> SummaryLines(const std::vector<UnitStatus>& finished, const StationTotals& totals) {
    std::vector<std::string> lines;
    lines.push_back(FormattedText("요약: %d대 중 ", totals.passed + totals.failed + totals.stopped) + TotalsLine(totals));
    for (const UnitStatus& unit : finished)
        if (unit.phase != UnitPhase::kPassed) lines.push_back("  " + unit.port + "  " + Outcome(unit));
    return lines;
}
