// The serial devices of a Linux machine, as kelcli --list shows them: the
// entries of /sys/class/tty with a real device behind them, each with the
// stable names /dev/serial/by-id gives it.
#pragma once

#include <string>
#include <vector>

struct SerialDeviceEntry {
    std::string path;                  // "/dev/ttyUSB0"
    std::vector<std::string> byIdPaths;  // "/dev/serial/by-id/usb-...", sorted
};

// Sorted by path. The folders are parameters so that tests can lay out a
// machine of their own; `devDir` is where the device nodes are named.
std::vector<SerialDeviceEntry> ListSerialDevices(const std::string& sysClassTty = "/sys/class/tty",
                                                 const std::string& byIdDir = "/dev/serial/by-id",
                                                 const std::string& devDir = "/dev");
