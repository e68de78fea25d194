// kelcli's program and single download on a POSIX system (cli/run_platform.h).
#include "cli/run_platform.h"

#include <unistd.h>

#include "serial/posix/serial_port_list_linux.h"
#include "serial/posix/termios_link.h"

void PrepareProgram() {}  // no library is loaded by name here

// One device a line: its path, then its /dev/serial/by-id names, tab-separated.
std::string SerialPortListing() {
    std::string text;
    for (const SerialDeviceEntry& device : ListSerialDevices()) {
        text += device.path;
        for (const std::string& name : device.byIdPaths) text += "\t" + name;
        text += "\n";
    }
    return text;
}

// As PathFileExists: anything by that name.
bool ImagePathExists(const char* path) { return access(path, F_OK) == 0; }

// A device path (/dev/ttyUSB0) or a bare name taken from /dev.
void ChooseRunPort(const std::string& port) { SetLinkPort(port); }

int RunPortLastError() { return PortLastError(); }

bool RunPortLineLost() { return PortLineLost(); }
