// Linux: the serial devices under /sys/class/tty, and each listed port
// whose device path is there (a /dev/serial/by-id name shows up when its
// adapter is plugged in, and goes when it is pulled).
#include "cli/station/port_list.h"

#include <unistd.h>

#include "serial/posix/serial_port_list_linux.h"
#include "serial/posix/termios_link.h"

std::vector<std::string> CurrentSerialPorts(const std::vector<std::string>& listed) {
    std::vector<std::string> names;
    for (const SerialDeviceEntry& device : ListSerialDevices()) names.push_back(device.path);
    for (const std::string& port : listed)
        if (access(LinkPortPath(port).c_str(), F_OK) == 0) names.push_back(port);
    return names;  // a port named both ways is one port to the watch only when spelt the same
}
