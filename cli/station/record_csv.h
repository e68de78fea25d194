// The production record (--record FILE): one CSV line per unit, in UTF-8,
// under a header line written (after a byte-order mark, so that a
// spreadsheet on a Korean Windows reads the Korean right) when the file is
// new. The columns, in order: start and end (ISO 8601 with the UTC offset),
// port, image (file name), the size and SHA-256 of the bytes the unit read
// and sent, speed, result code, outcome (PASS, FAIL or STOPPED), the reason
// in words, duration in seconds, bytes the device acknowledged, blocks sent
// again, kelcli's version, the station's name, the image's full path and the
// block check the unit ran in (crc, checksum, or empty when the device never
// asked for one); then the unit's run id, serial number, operator, lot,
// slot, the image file's SHA-256 when the station started (the bytes sent
// are the unit's own copy, its serial number in it), the boot line the
// unit answered with, and the name of the computer that ran it. A record
// begun by an earlier kelcli has the columns up to kelcli_version, or a
// prefix of those added since, and is appended to in that shape, so a
// reader of it is not disturbed. kel.exe's bench record is the same format.
#pragma once

#include <string>
#include <vector>

// A wall-clock moment as the station's clock shows it.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetMinutes = 0;  // local time minus UTC
};

// 2026-12-16T19:53:57.123+09:00
std::string FormatIso8601(const LocalTime& time);

enum class RecordOutcome { kPass, kFail, kStopped };

struct RecordEntry {
    LocalTime start;
    LocalTime end;
    std::string port;       // UTF-8, as every text here
    std::string image;      // the file's name
    std::string imagePath;  // its full path
    long long imageSize = -1;  // what the unit read and sent; -1: it read nothing
    std::string imageSha256;
    int speed = 0;
    bool hasResult = false;  // false: the run never came to a result code
    int result = 0;
    RecordOutcome outcome = RecordOutcome::kFail;
    std::string reason;  // empty for a pass
    double seconds = 0;
    long long bytesAcknowledged = 0;
    int resends = 0;
    std::string version;
    std::string station;
    std::string checkMode;  // the block check the unit ran in: "crc", "checksum", or empty when none was agreed
    std::string runId;         // 32 hex digits
    std::string serial;        // the unit's serial number; empty: none
    std::string operatorName;
    std::string lot;
    std::string slot;          // where the port is on the machine, else the port as named
    std::string imageFileSha256;  // the image file's digest when the station started
    std::string bootLine;      // the line that matched --expect-boot
    std::string computer;  // the computer's name, as the system gives it
};

// The columns kelcli writes into a new record, in order.
const std::vector<std::string>& RecordColumns();
// What a new record's file begins with: the byte-order mark and the header.
std::string NewRecordStart();
// The header line alone (CRLF at its end).
std::string RecordHeaderLine();
// The columns of an existing record from the file's first bytes (its first
// line, with or without a byte-order mark): kelcli's header of today or of
// an earlier kelcli. False for anything else: not a record of kelcli's.
bool ColumnsOfRecordHeader(const std::string& fileStart, std::vector<std::string>& columns);

// One unit's line in `columns` (a record's own), ending in CRLF (as
// spreadsheet programs write CSV).
std::string FormatRecordLine(const RecordEntry& entry, const std::vector<std::string>& columns);
// One field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);
// A text fit for one field of the record: line breaks (and other control
// characters) become spaces, and bytes that are not UTF-8 (a file or port
// name from a system that has no one encoding) are written as \xNN, so the
// record stays one line per unit and valid UTF-8.
std::string RecordText(const std::string& text);
