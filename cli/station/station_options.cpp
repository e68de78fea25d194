#include "cli/station/station_options.h"

#include <cctype>

namespace {

std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return upper;
}

}  // namespace

bool SplitPortList(const std::string& text, std::vector<std::string>& ports) {
    std::vector<std::string> names;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(',', begin);
        const std::string name = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (name.empty() || Upper(name) == "USB") return false;
        for (const std::string& earlier : names)
            if (Upper(earlier) == Upper(name)) return false;
        names.push_back(name);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    ports = names;
    return true;
}

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char ch : argument) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled.
        quoted.append(ch == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += ch;
    }
    quoted.append(backslashes * 2, '\\');  // before the closing quote
    quoted += '"';
    return quoted;
}

std::string UnitCommandLine(const std::string& program, const StationOptions& options, const std::string& port) {
    std::string line = QuoteArgument(program) + " --unit-events --speed " + std::to_string(options.speed);
    if (!options.log.empty()) line += " --log " + QuoteArgument(options.log);
    if (options.timeout > 0) line += " --timeout " + std::to_string(options.timeout);
    line += " " + QuoteArgument(port) + " " + QuoteArgument(options.file);
    return line;
}
