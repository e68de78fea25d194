// kelcli's command line, the same on every platform:
//   kelcli [--speed N] [--log LOGFILE] [--timeout SECONDS] PORT FILE
#pragma once

#include <string>

struct KelcliArguments {
    int speed = 115200;
    std::string port;
    std::string file;
    std::string log;  // empty: no run log
    unsigned timeout = 0;  // seconds for the whole run; 0: no limit
};

// The usage text printed on a command line that cannot be read.
extern const char kKelcliUsage[];

// False for anything but the form above: an unknown option, a speed that is
// not one of the link's, a time limit that is not 1 to 86400 seconds, a
// missing or extra argument.
bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args);
