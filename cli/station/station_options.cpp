/*
 * Turns the parsed command line of a station into StationOptions, and those options back into the
 * command line of the kelcli run for one unit. StationOptionsFrom copies the settings and has
 * SplitPortList break up the port list; UnitArguments later joins them with what differs per unit
 * (port, image digest, identity), and UnitCommandLine quotes the result into one string. Ports are
 * compared by PortIdentity, not by spelling, so one device listed under two names is caught. No
 * state is kept between calls.
 */
#include "cli/station/station_options.h"

#include <cctype>

#include "cli/command_line.h"
#include "cli/console_text.h"
#include "cli/station/port_identity.h"

namespace {

std::string Upper(const std::string& text) {
    // The cast to unsigned char matters: toupper is undefined for a negative value, which a byte
    // above 127 is where char is signed.
    std::string upper = text;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return upper;
}

}  // namespace

bool SplitPortList(const std::string& text, std::vector<std::string>& ports) {
    // Names are gathered here and reach `ports` only at the end, so a refused list leaves the
    // caller's vector as it was.
    std::vector<std::string> names;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(',', begin);
        const std::string name = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        // Catches a stray comma anywhere: "COM3," finds the comma at 4, sets begin to 5, and the
        // next substr is empty. Blanks around a name are not removed, and "usb" is refused like
        // "USB".
        if (name.empty() || Upper(name) == "USB") return false;
        for (const std::string& earlier : names)
            if (PortIdentity(earlier) == PortIdentity(name)) return false;
        names.push_back(name);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    ports = names;
    return true;
}

bool FindRepeatedPort(const std::vector<std::string>& ports, std::string& first, std::string& second) {
    // Compares each pair once and stops at the first match in list order. `first` and `second` are
    // written only then; note that false means a repeat was found.
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = i + 1; j < ports.size(); ++j)
            if (PortIdentity(ports[i]) == PortIdentity(ports[j])) {
                first = ports[i];
                second = ports[j];
                return false;
            }
    return true;
}

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    // An empty argument gets here too and becomes "", since unquoted it would vanish from the
    // command line.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char ch : argument) {
        if (ch == '\\') {
            ++backslashes;
            // Backslashes are held back until the next character shows how many to write. For a\"b
            // one is pending at the quote, so 1 * 2 + 1 = 3 are written and then the quote itself.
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

bool StationOptionsFrom(const KelcliArguments& args, StationOptions& options, std::string& problem) {
    // The settings are copied before the port list is looked at, so after a false return `options`
    // is already partly filled.
    options.watch = args.watch;
    options.triggerKey = args.triggerKey;
    options.speed = args.speed;
    options.file = args.file;
    options.log = args.log;
    options.record = args.record;
    options.timeout = args.timeout;
    options.json = args.json;
    options.requireCrc = args.requireCrc;
    options.expectSha256 = args.expectSha256;
    options.station = args.station;
    options.database = args.database;
    options.databaseTable = args.databaseTable;
    options.databaseCreate = args.databaseCreate;
    options.serialFirst = args.serial;
    options.serialList = args.serialList;
    options.serialJournal = args.serialJournal;
    options.serialAt = args.serialAt;
    options.operatorName = args.operatorName;
    options.lot = args.lot;
    options.expectBoot = args.expectBoot;
    options.bootWait = args.bootWait;
    if (args.port.empty()) return true;  // --watch: every new port
    if (!SplitPortList(args.port, options.ports)) {
        problem = "포트 목록 " + NameAsText(args.port) + ": 빈 이름, 두 번 쓴 포트(어느 이름으로든) 또는 USB가 있습니다";
        return false;
    }
    return true;
}

namespace {

// Each given text of the unit as its option and value.
void AddGiven(std::vector<std::string>& arguments, const char* option, const std::string& value) {
    if (!value.empty()) arguments.insert(arguments.end(), {option, value});
}

}  // namespace

std::vector<std::string> UnitArguments(const StationOptions& options, const std::string& port,
                                       const std::string& imageSha256, const UnitIdentity& identity) {
    // Settings that are empty, zero or false are left out, except the speed, which is always
    // passed.
    std::vector<std::string> arguments = {"--unit-events", "--speed", std::to_string(options.speed)};
    AddGiven(arguments, "--run-id", identity.runId);
    AddGiven(arguments, "--serial", identity.serial);
    // The place is passed only along with a number to put there: offset 256 and size 16 become
    // "--serial-at 256:16".
    if (options.serialAt.Given() && !identity.serial.empty())
        arguments.insert(arguments.end(), {"--serial-at", std::to_string(options.serialAt.offset) + ":" +
                                                              std::to_string(options.serialAt.size)});
    AddGiven(arguments, "--slot", identity.slot);
    AddGiven(arguments, "--station", identity.station);
    AddGiven(arguments, "--operator", options.operatorName);
    AddGiven(arguments, "--lot", options.lot);
    if (!options.expectBoot.empty())
        arguments.insert(arguments.end(), {"--expect-boot", options.expectBoot, "--boot-wait",
                                           std::to_string(options.bootWait)});
    if (!options.log.empty()) arguments.insert(arguments.end(), {"--log", options.log});
    if (options.timeout > 0) arguments.insert(arguments.end(), {"--timeout", std::to_string(options.timeout)});
    // This is the digest handed in by the caller, not options.expectSha256, which may be empty
    // when the operator pinned none.
    if (!imageSha256.empty()) arguments.insert(arguments.end(), {"--expect-sha256", imageSha256});
    if (options.requireCrc) arguments.push_back("--require-crc");
    if (options.json) arguments.push_back("--json");
    arguments.insert(arguments.end(), {port, options.file});
    return arguments;
}

std::string UnitCommandLine(const std::string& program, const StationOptions& options, const std::string& port,
                            const std::string& imageSha256, const UnitIdentity& identity) {
    std::string line = QuoteArgument(program);
    for (const std::string& argument : UnitArguments(options, port, imageSha256, identity))
        line += " " + QuoteArgument(argument);
    return line;
}
