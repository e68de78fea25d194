#include "cli/unit_events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kOpenedLine[] = "@kel-unit opened";
const char kImageMark[] = "@kel-unit image ";
const char kProgressMark[] = "@kel-unit progress ";
const char kEndMark[] = "@kel-unit end ";
const char kCheckModeMark[] = "@kel-unit check-mode ";
const char kTimesMark[] = "@kel-unit times ";
const char kBootMark[] = "@kel-unit boot ";

bool StartsWith(const std::string& line, const char* mark) { return line.compare(0, strlen(mark), mark) == 0; }

// A reason stays on its one line whatever it holds.
std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& ch : line)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return line;
}

}  // namespace

std::string FormatUnitOpenedLine() { return std::string(kOpenedLine) + "\n"; }

std::string FormatUnitImageLine(long long size, const std::string& sha256) {
    return std::string(kImageMark) + std::to_string(size) + " " + sha256 + "\n";
}

bool ParseUnitImageLine(const std::string& line, UnitImageEvent& image) {
    if (!StartsWith(line, kImageMark)) return false;
    long long size = -1;
    char digest[65] = {};
    // The array holds the 64 characters %64s may take plus the terminator; a shorter word fails
    // the length check.
    if (sscanf(line.c_str() + strlen(kImageMark), "%lld %64s", &size, digest) != 2 || strlen(digest) != 64)
        return false;
    image.size = size;
    image.sha256 = digest;
    return true;
}

std::string FormatUnitProgressLine(const UnitProgressEvent& event) {
    char line[96];
    snprintf(line, sizeof line, "%s%lld %lld %d\n", kProgressMark, event.bytesAcknowledged, event.imageSize,
             event.resends);
    return line;
}

std::string FormatUnitEndLine(const UnitEndEvent& event) {
    char head[128];
    snprintf(head, sizeof head, "%s%d %d %lld %lld %d ", kEndMark, event.exitStatus, event.result,
             event.progress.bytesAcknowledged, event.progress.imageSize, event.progress.resends);
    return head + OneLine(event.reason) + "\n";
}

std::string FormatUnitCheckModeLine(const std::string& mode) { return kCheckModeMark + mode + "\n"; }

bool ParseUnitCheckModeLine(const std::string& line, std::string& mode) {
    if (!StartsWith(line, kCheckModeMark)) return false;
    std::string named = line.substr(strlen(kCheckModeMark));
    while (!named.empty() && (named.back() == '\r' || named.back() == ' ')) named.pop_back();
    if (named != "crc" && named != "checksum") return false;
    mode = named;
    return true;
}

std::string FormatUnitTimesLine(const UnitTimesEvent& event) {
    char line[128];
    snprintf(line, sizeof line, "%s%lld %lld %lld\n", kTimesMark, event.startUnixMs, event.endUnixMs,
             event.durationUs);
    return line;
}

std::string FormatUnitBootLine(const std::string& line) { return kBootMark + OneLine(line) + "\n"; }

bool ParseUnitBootLine(const std::string& line, std::string& bootLine) {
    if (!StartsWith(line, kBootMark)) return false;
    bootLine = line.substr(strlen(kBootMark));
    return true;
}

bool ParseUnitTimesLine(const std::string& line, UnitTimesEvent& times) {
    if (!StartsWith(line, kTimesMark)) return false;
    UnitTimesEvent parsed;
    if (sscanf(line.c_str() + strlen(kTimesMark), "%lld %lld %lld", &parsed.startUnixMs, &parsed.endUnixMs,
               &parsed.durationUs) != 3 ||
        parsed.durationUs < 0 || parsed.endUnixMs < parsed.startUnixMs)
        return false;
    times = parsed;
    return true;
}

UnitLineKind ParseUnitLine(const std::string& line, UnitProgressEvent& progress, UnitEndEvent& end) {
    if (line == kOpenedLine) return UnitLineKind::kOpened;
    std::string mode;
    if (ParseUnitCheckModeLine(line, mode)) return UnitLineKind::kCheckMode;
    UnitTimesEvent times;
    if (ParseUnitTimesLine(line, times)) return UnitLineKind::kTimes;
    if (StartsWith(line, kBootMark)) return UnitLineKind::kBoot;
    UnitImageEvent image;
    if (ParseUnitImageLine(line, image)) return UnitLineKind::kImage;
    if (StartsWith(line, kProgressMark)) {
        UnitProgressEvent parsed;
        if (sscanf(line.c_str() + strlen(kProgressMark), "%lld %lld %d", &parsed.bytesAcknowledged,
                   &parsed.imageSize, &parsed.resends) != 3)
            return UnitLineKind::kOther;
        progress = parsed;
        return UnitLineKind::kProgress;
    }
    if (StartsWith(line, kEndMark)) {
        UnitEndEvent parsed;
        int consumed = 0;
        if (sscanf(line.c_str() + strlen(kEndMark), "%d %d %lld %lld %d %n", &parsed.exitStatus, &parsed.result,
                   &parsed.progress.bytesAcknowledged, &parsed.progress.imageSize, &parsed.progress.resends,
                   &consumed) != 5)
            return UnitLineKind::kOther;
        parsed.reason = line.substr(strlen(kEndMark) + static_cast<size_t>(consumed));
        while (!parsed.reason.empty() && (parsed.reason.back() == '\r' || parsed.reason.back() == ' '))
            parsed.reason.pop_back();
        end = parsed;
        return UnitLineKind::kEnd;
    }
    return UnitLineKind::kOther;
}
