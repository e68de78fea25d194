// The production record (--record FILE): one CSV line per unit, in UTF-8,
// under a header line written when the file is new. The columns, in order:
// start and end (ISO 8601 with the UTC offset), port, image (file name),
// image size, its SHA-256, speed, result code, outcome (PASS or FAIL), the
// reason in words, duration in seconds, bytes the device acknowledged,
// blocks sent again, kelcli's version.
#pragma once

#include <string>

// A wall-clock moment as the station's clock shows it.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetMinutes = 0;  // local time minus UTC
};

// 2026-12-16T19:53:57.123+09:00
std::string FormatIso8601(const LocalTime& time);

struct RecordEntry {
    LocalTime start;
    LocalTime end;
    std::string port;
    std::string image;  // the file's name, UTF-8
    long long imageSize = 0;
    std::string imageSha256;
    int speed = 0;
    bool hasResult = false;  // false: the run never came to a result code
    int result = 0;
    bool passed = false;
    std::string reason;  // UTF-8; empty for a pass
    double seconds = 0;
    long long bytesAcknowledged = 0;
    int resends = 0;
    std::string version;
};

// The header line and one unit's line, each ending in CRLF (as spreadsheet
// programs write CSV).
std::string RecordHeaderLine();
std::string FormatRecordLine(const RecordEntry& entry);
// One field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
