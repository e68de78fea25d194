// The Linux kelcli's command line, the Windows kelcli's form:
//   kelcli [--speed N] [--log LOGFILE] PORT FILE
#pragma once

#include <string>

struct KelcliArguments {
    int speed = 115200;
    std::string port;
    std::string file;
    std::string log;  // empty: no run log
};

// The usage text printed on a command line that cannot be read.
extern const char kKelcliUsage[];

// False for anything but the form above: an unknown option, a speed that is
// not one of the link's, a missing or extra argument.
bool ParseKelcliArguments(int argc, char** argv, KelcliArguments& args);
