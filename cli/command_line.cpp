#include "cli/command_line.h"

#include <cstdlib>
#include <cstring>

namespace {

// The speeds the serial link knows; anything else would silently become 115200.
const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200};

// A whole number of seconds, 1 to a day: a longer run is no run of a station.
bool ParseTimeout(const char* text, unsigned& seconds) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 86400) return false;
    seconds = static_cast<unsigned>(value);
    return true;
}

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

}  // namespace

const char kKelcliUsage[] =
    "usage: kelcli [--speed 9600|19200|38400|57600|115200] [--log LOGFILE] [--timeout SECONDS] PORT FILE\n"
    "       kelcli --list\n"
    "       kelcli --version\n";

bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args) {
    const char* positional[2] = {nullptr, nullptr};
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--speed") == 0) {
            if (++i >= argc || !ParseSpeed(argv[i], args.speed)) return false;
        } else if (strcmp(argv[i], "--log") == 0) {
            if (++i >= argc || argv[i][0] == '\0') return false;
            args.log = argv[i];
        } else if (strcmp(argv[i], "--timeout") == 0) {
            if (++i >= argc || !ParseTimeout(argv[i], args.timeout)) return false;
        } else if (strncmp(argv[i], "--", 2) == 0) {
            return false;  // no other options
        } else {
            if (positionalCount == 2) return false;
            positional[positionalCount++] = argv[i];
        }
    }
    if (positionalCount != 2) return false;
    args.port = positional[0];
    args.file = positional[1];
    return true;
}
