// The channel between a station and the kelcli it runs for one unit
// (`--unit-events`): besides its usual output, the unit's kelcli writes one
// line per event to its standard output, each beginning with a mark no other
// output of kelcli begins with. The station reads them; everything else on
// that stream is ignored. Texts are the program's ANSI text, which has no
// newline inside a character.
#pragma once

#include <string>

#include "download/download_results.h"

// The bytes the device has acknowledged so far, of the image's size, and how
// many blocks went out again.
struct UnitProgressEvent {
    long long bytesAcknowledged = 0;
    long long imageSize = -1;
    int resends = 0;
};

// How the unit's run ended: kelcli's exit status, the download's result code
// (or the USB library's), the last progress and the reason in words (empty
// on success).
struct UnitEndEvent {
    int exitStatus = 2;
    int result = 0;  // kNoDownloadResult when the run came to none
    UnitProgressEvent progress;
    std::string reason;
};

// The bytes the unit read into memory and sends (or refused): their size and
// SHA-256, the record's truth of what the device got.
struct UnitImageEvent {
    long long size = -1;
    std::string sha256;
};

// The unit's own clock, told just before its end: when its kelcli began and
// ended (milliseconds since 1970 UTC) and how long that took by its steady
// clock, in microseconds (a unit that fails at once still took its time). The record takes these, not the station's reading of the lines.
struct UnitTimesEvent {
    long long startUnixMs = 0;
    long long endUnixMs = 0;
    long long durationUs = 0;
};

// The port is open: the unit's download has begun.
std::string FormatUnitOpenedLine();
std::string FormatUnitImageLine(long long size, const std::string& sha256);
std::string FormatUnitProgressLine(const UnitProgressEvent& event);
std::string FormatUnitEndLine(const UnitEndEvent& event);
// The block check the transfer agreed on: "crc" or "checksum".
std::string FormatUnitCheckModeLine(const std::string& mode);
std::string FormatUnitTimesLine(const UnitTimesEvent& event);
// The line the device answered the boot check with.
std::string FormatUnitBootLine(const std::string& line);

enum class UnitLineKind { kOther, kOpened, kImage, kProgress, kEnd, kCheckMode, kTimes, kBoot };
// Which event `line` (without its newline) carries, filling the matching one.
UnitLineKind ParseUnitLine(const std::string& line, UnitProgressEvent& progress, UnitEndEvent& end);
// The image event of a line that ParseUnitLine found to be kImage.
bool ParseUnitImageLine(const std::string& line, UnitImageEvent& image);
// The mode of a kCheckMode line, the times of a kTimes line, the boot line of a kBoot line.
bool ParseUnitCheckModeLine(const std::string& line, std::string& mode);
bool ParseUnitBootLine(const std::string& line, std::string& bootLine);
bool ParseUnitTimesLine(const std::string& line, UnitTimesEvent& times);
