#include "cli/station/record_csv.h"

#include "cli/utf8_sequence.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
// The columns of the records kelcli wrote before it named the station and
// the image's path; a new record has these first, so one reader reads both.
const char* const kEarlierColumns[] = {"start",  "end",    "port",    "image",      "image_size",
                                       "image_sha256", "speed", "result", "outcome", "reason",
                                       "duration_s", "bytes_acknowledged", "resends", "kelcli_version"};
// Added since, in this order; a record begun with any prefix of them is
// appended to in its own shape.
const char* const kAddedColumns[] = {"station", "image_path", "check_mode", "run_id", "serial", "operator",
                                     "lot", "slot", "image_file_sha256", "boot_line", "computer"};

std::vector<std::string> EarlierColumns() {
    return std::vector<std::string>(std::begin(kEarlierColumns), std::end(kEarlierColumns));
}

std::string Outcome(RecordOutcome outcome) {
    switch (outcome) {
        case RecordOutcome::kPass: return "PASS";
        case RecordOutcome::kStopped: return "STOPPED";
        // Leaves the switch for the return below, so a value outside the enum is also recorded as
        // FAIL.
        case RecordOutcome::kFail: break;
    }
    return "FAIL";
}

std::map<std::string, std::string> FieldsOf(const RecordEntry& entry) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.3f", entry.seconds);
    const bool staged = entry.imageSize >= 0;
    return {
        {"start", FormatIso8601(entry.start)},
        {"end", FormatIso8601(entry.end)},
        {"port", CsvField(RecordText(entry.port))},
        {"image", CsvField(RecordText(entry.image))},
        {"image_size", staged ? std::to_string(entry.imageSize) : std::string()},
        {"image_sha256", staged ? RecordText(entry.imageSha256) : std::string()},
        {"speed", std::to_string(entry.speed)},
        {"result", entry.hasResult ? std::to_string(entry.result) : std::string()},
        {"outcome", Outcome(entry.outcome)},
        {"reason", CsvField(RecordText(entry.reason))},
        {"duration_s", seconds},
        {"bytes_acknowledged", std::to_string(entry.bytesAcknowledged)},
        {"resends", std::to_string(entry.resends)},
        {"kelcli_version", CsvField(RecordText(entry.version))},
        {"station", CsvField(RecordText(entry.station))},
        {"image_path", CsvField(RecordText(entry.imagePath))},
        {"check_mode", CsvField(RecordText(entry.checkMode))},
        {"run_id", CsvField(RecordText(entry.runId))},
        {"serial", CsvField(RecordText(entry.serial))},
        {"operator", CsvField(RecordText(entry.operatorName))},
        {"lot", CsvField(RecordText(entry.lot))},
        {"slot", CsvField(RecordText(entry.slot))},
        {"image_file_sha256", CsvField(RecordText(entry.imageFileSha256))},
        {"boot_line", CsvField(RecordText(entry.bootLine))},
        {"computer", CsvField(RecordText(entry.computer))},
    };
}

}  // namespace

std::string FormatIso8601(const LocalTime& time) {
    // The sign is printed separately, so hours and minutes come from the absolute value: -570
    // gives 570, then 9 and 30, written "-09:30". An offset of -30 keeps its minus as "-00:30".
    const int offset = abs(time.utcOffsetMinutes);
    char text[48];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year, time.month, time.day,
             time.hour, time.minute, time.second, time.millisecond, time.utcOffsetMinutes < 0 ? '-' : '+',
             offset / 60, offset % 60);
    return text;
}

std::string CsvField(const std::string& text) {
    // Plain text stays unquoted; otherwise inner quotes are doubled, so a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char ch : text) {
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

std::string RecordText(const std::string& text) {
    std::string clean;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that starts no valid sequence. Only that byte is escaped and
        // skipped, so decoding resumes at the next one; a lone 0xE9 becomes the four characters
        // \xE9.
        if (length == 0) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            clean += escaped;
            ++i;
            continue;
        }
        if (length == 1 && (byte < 0x20 || byte == 0x7F)) clean += ' ';
        else clean.append(text, i, length);
        i += length;
    }
    // A reason that ended in its line break ends where its words do.
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    return clean;
}

const std::vector<std::string>& RecordColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> all = EarlierColumns();
        all.insert(all.end(), std::begin(kAddedColumns), std::end(kAddedColumns));
        return all;
    }();
    return columns;
}

std::string RecordHeaderLine() {
    std::string line;
    for (const std::string& column : RecordColumns()) line += (line.empty() ? "" : ",") + column;
    return line + "\r\n";
}

std::string NewRecordStart() { return kByteOrderMark + RecordHeaderLine(); }

bool ColumnsOfRecordHeader(const std::string& fileStart, std::vector<std::string>& columns) {
    size_t begin = fileStart.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    const size_t newline = fileStart.find('\n', begin);
    if (newline == std::string::npos) return false;
    std::string header = fileStart.substr(begin, newline - begin);
    if (!header.empty() && header.back() == '\r') header.pop_back();
    // Any shape kelcli wrote: the earlier columns, then a prefix of those
    // added since.
    const std::vector<std::string>& all = RecordColumns();
    std::string line;
    for (size_t count = 1; count <= all.size(); ++count) {
        line += (count > 1 ? "," : "") + all[count - 1];
        if (count >= EarlierColumns().size() && header == line) {
            columns.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
            return true;
        }
    }
    return false;
}

std::string FormatRecordLine(const RecordEntry& entry, const std::vector<std::string>& columns) {
    const std::map<std::string, std::string> fields = FieldsOf(entry);
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto found = fields.find(columns[i]);
        if (i > 0) line += ",";
        // A column without a value still gets its comma, which keeps the fields after it in place.
        if (found != fields.end()) line += found->second;
    }
    return line + "\r\n";
}
