// Linux only: /sys/class/tty and udev's /dev/serial/by-id links.
#include "serial/posix/serial_port_list_linux.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;  // no such folder: nothing of that kind here
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);  // result ignored: a listing only read
    return names;
}

std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) return std::string();
    return std::string(target, static_cast<size_t>(length));
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A tty with a device behind it is hardware (or a driver's port); virtual
// consoles and pseudo-terminals have none. The legacy 8250 driver registers
// ttyS0..ttyS31 whether or not a UART is there: those hang off the driver's
// own placeholder device "serial8250", while a port it really found hangs
// off its bus device.
bool HasRealDevice(const std::string& ttyFolder) {
    const std::string device = LinkTarget(ttyFolder + "/device");
    return !device.empty() && BaseName(device) != "serial8250";
}

}  // namespace

std::vector<SerialDeviceEntry> ListSerialDevices(const std::string& sysClassTty,
                                                 const std::string& byIdDir,
                                                 const std::string& devDir) {
    // by-id links point at the device node ("../../ttyUSB0").
    std::map<std::string, std::vector<std::string>> byIdOf;
    for (const std::string& link : FolderEntries(byIdDir)) {
        const std::string target = LinkTarget(byIdDir + "/" + link);
        if (!target.empty()) byIdOf[BaseName(target)].push_back(byIdDir + "/" + link);
    }
    std::vector<SerialDeviceEntry> devices;
    for (const std::string& name : FolderEntries(sysClassTty)) {
        if (!HasRealDevice(sysClassTty + "/" + name)) continue;
        SerialDeviceEntry entry{devDir + "/" + name, byIdOf[name]};
        std::sort(entry.byIdPaths.begin(), entry.byIdPaths.end());
        devices.push_back(entry);
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) { return a.path < b.path; });
    return devices;
}
