#include "cli/command_line.h"

#include <cstdlib>

#include "cli/image_check.h"

namespace {

// The speeds the serial link knows; anything else would silently become 115200.
const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};

// The whole text must be one of the link's speeds, in plain decimal.
bool ParseSpeed(const char* text, int& speed) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0') return false;
    for (int known : kSpeeds) {
        if (value == known) {
            speed = known;
            return true;
        }
    }
    return false;
}

// A whole number of seconds, 1 to a day: a longer run is no run of a station.
bool ParseTimeout(const char* text, unsigned& seconds) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 86400) return false;
    seconds = static_cast<unsigned>(value);
    return true;
}

// An option's value: the next argument, which must be there and not empty.
const char* OptionValue(int argc, char** argv, int& i, std::string& problem) {
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        problem = std::string(argv[i]) + " needs a value";
        return nullptr;
    }
    return argv[++i];
}

}  // namespace

const char kKelcliUsage[] =
    "usage: kelcli [--speed 9600|19200|38400|57600|115200] [--log LOGFILE] [--timeout SECONDS]\n"
    "              [--expect-sha256 HEX] PORT FILE\n"
    "       kelcli [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] USB FILE\n"
    "       kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] [--record CSVFILE]\n"
    "              [--station NAME] PORT,PORT,... FILE\n"
    "       kelcli --watch [--speed N] [--log LOGFILE] [--timeout SECONDS] [--expect-sha256 HEX] [--record CSVFILE]\n"
    "              [--station NAME] [PORT,PORT,...] FILE\n"
    "       kelcli --list\n"
    "       kelcli --version\n"
    "       kelcli --help\n";

const char kKelcliHelpDetails[] =
    "\n"
    "PORT FILE      one download: the download-mode frame at the speed, then FILE by XMODEM-1K at 115200\n"
    "USB FILE       one download through the USB loader library\n"
    "PORT,PORT,...  a station: one download per port at the same time, each in a kelcli of its own\n"
    "--watch        a station in automatic mode: each port that appears (only the listed ones, with a list)\n"
    "               is flashed once, then again only after it has gone and come back; Ctrl+C ends it\n"
    "--record CSV   a station appends one line per unit to CSV (UTF-8); with one PORT, a station of one\n"
    "--station NAME the station's name in each line of the record (default: this computer's name)\n"
    "--expect-sha256 HEX  FILE must have this SHA-256 (64 hex digits), else nothing is sent\n"
    "--log LOGFILE  appends a time-stamped record of each run to LOGFILE\n"
    "--timeout SECONDS  stops a run (each unit's) that has not ended after SECONDS (1 to 86400)\n"
    "--list         the serial ports the system lists\n"
    "exit status: 0 success (every unit passed), 1 a download failed, 2 nothing could start\n";

bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args, std::string& problem) {
    std::string positional[2];
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--speed") {
            const char* value = OptionValue(argc, argv, i, problem);
            if (!value) return false;
            if (!ParseSpeed(value, args.speed)) {
                problem = "--speed " + std::string(value) + ": not one of 9600, 19200, 38400, 57600, 115200";
                return false;
            }
        } else if (option == "--timeout") {
            const char* value = OptionValue(argc, argv, i, problem);
            if (!value) return false;
            if (!ParseTimeout(value, args.timeout)) {
                problem = "--timeout " + std::string(value) + ": not a whole number of seconds from 1 to 86400";
                return false;
            }
        } else if (option == "--expect-sha256") {
            const char* value = OptionValue(argc, argv, i, problem);
            if (!value) return false;
            if (!ParseSha256Hex(value, args.expectSha256)) {
                problem = "--expect-sha256 " + std::string(value) + ": not 64 hex digits";
                return false;
            }
        } else if (option == "--station") {
            const char* value = OptionValue(argc, argv, i, problem);
            if (!value) return false;
            args.station = value;
        } else if (option == "--log" || option == "--record") {
            const char* value = OptionValue(argc, argv, i, problem);
            if (!value) return false;
            (option == "--log" ? args.log : args.record) = value;
        } else if (option == "--watch") {
            args.watch = true;
        } else if (option == "--unit-events") {
            args.unitEvents = true;
        } else if (option.compare(0, 1, "-") == 0 && option.size() > 1) {
            problem = "unknown option " + option;
            return false;
        } else {
            if (positionalCount == 2) {
                problem = "one argument too many: " + option;
                return false;
            }
            positional[positionalCount++] = option;
        }
    }
    // --watch without a list takes FILE alone.
    if (args.watch && positionalCount == 1) {
        args.file = positional[0];
        return true;
    }
    if (positionalCount != 2) {
        problem = positionalCount == 0 ? "PORT and FILE are missing" : "FILE is missing";
        return false;
    }
    args.port = positional[0];
    args.file = positional[1];
    if (args.StationForm() && args.unitEvents) {
        problem = "--unit-events runs one download only";
        return false;
    }
    return true;
}
