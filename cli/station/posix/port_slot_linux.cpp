// Linux: /dev/serial/by-path names a port by the bus path of its adapter;
// a device without one (a platform UART) is found by its path in /sys.
#include "cli/station/port_slot.h"

#include <climits>
#include <cstdlib>

#include <dirent.h>

#include "serial/posix/termios_link.h"

namespace {

const char kByPath[] = "/dev/serial/by-path";
const char kSysDevices[] = "/sys/devices/";

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The by-path link that leads to `device`, or empty.
std::string ByPathName(const std::string& device) {
    DIR* folder = opendir(kByPath);
    if (folder == nullptr) return std::string();
    std::string found;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string link = std::string(kByPath) + "/" + name;
        if (RealPath(link) == device) {
            found = link;
            break;
        }
    }
    closedir(folder);  // result ignored: the folder was only read
    return found;
}

// The tty's device in /sys, below /sys/devices/ (a pty has none).
std::string SysDevicePath(const std::string& device) {
    const size_t slash = device.find_last_of('/');
    const std::string sys = RealPath("/sys/class/tty/" + device.substr(slash + 1) + "/device");
    if (sys.compare(0, sizeof kSysDevices - 1, kSysDevices) != 0) return std::string();
    return sys.substr(sizeof kSysDevices - 1);
}

}  // namespace

std::string PortLocation(const std::string& port) {
    const std::string device = RealPath(LinkPortPath(port));
    if (device.empty()) return std::string();
    const std::string byPath = ByPathName(device);
    return byPath.empty() ? SysDevicePath(device) : byPath;
}
