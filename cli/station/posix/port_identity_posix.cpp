// Linux: a port is the character device its path leads to.
#include "cli/station/port_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "serial/posix/termios_link.h"

std::string PortIdentity(const std::string& name) {
    struct stat info {};
    // stat follows links: a by-id name and the ttyUSB0 it points at meet here.
    if (stat(LinkPortPath(name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return name;
    return "device " + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

std::string PortNameKey(const std::string& name) { return name; }
