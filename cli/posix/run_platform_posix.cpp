// kelcli's program and single download on a POSIX system (cli/run_platform.h).
#include "cli/run_platform.h"

#include <cerrno>

#include <sys/stat.h>

#include "download/reason_platform.h"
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

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string FullNameOf(const std::string& name) { return FullPathOf(name.c_str()); }

// By the path's own kind (a symbolic link is what it leads to), without
// opening anything.
ImageKind ImageKindAt(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? ImageKind::kMissing : ImageKind::kRegular;
    if (S_ISREG(info.st_mode)) return ImageKind::kRegular;
    if (S_ISDIR(info.st_mode)) return ImageKind::kFolder;
    if (S_ISFIFO(info.st_mode)) return ImageKind::kFifo;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return ImageKind::kDevice;
    if (S_ISSOCK(info.st_mode)) return ImageKind::kSocket;
    return ImageKind::kOther;
}

// A device path (/dev/ttyUSB0) or a bare name taken from /dev.
void ChooseRunPort(const std::string& port) { SetLinkPort(port); }

int RunPortLastError() { return PortLastError(); }
