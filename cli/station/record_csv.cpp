#include "cli/station/record_csv.h"

#include <cstdio>
#include <cstdlib>

std::string FormatIso8601(const LocalTime& time) {
    const int offset = abs(time.utcOffsetMinutes);
    char text[48];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year, time.month, time.day,
             time.hour, time.minute, time.second, time.millisecond, time.utcOffsetMinutes < 0 ? '-' : '+',
             offset / 60, offset % 60);
    return text;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

std::string RecordHeaderLine() {
    return "start,end,port,image,image_size,image_sha256,speed,result,outcome,reason,duration_s,"
           "bytes_acknowledged,resends,kelcli_version\r\n";
}

std::string FormatRecordLine(const RecordEntry& entry) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", entry.seconds);
    const std::string fields[] = {
        FormatIso8601(entry.start),
        FormatIso8601(entry.end),
        CsvField(entry.port),
        CsvField(entry.image),
        std::to_string(entry.imageSize),
        entry.imageSha256,
        std::to_string(entry.speed),
        entry.hasResult ? std::to_string(entry.result) : std::string(),
        entry.passed ? "PASS" : "FAIL",
        CsvField(entry.reason),
        seconds,
        std::to_string(entry.bytesAcknowledged),
        std::to_string(entry.resends),
        CsvField(entry.version),
    };
    std::string line = fields[0];
    for (size_t i = 1; i < sizeof fields / sizeof fields[0]; ++i) line += "," + fields[i];
    return line + "\r\n";
}
