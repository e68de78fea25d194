// The failure reasons' platform pieces on a POSIX system.
#include "download/reason_platform.h"

#include <cerrno>
#include <climits>

#include <unistd.h>

PortErrorKind ClassifyPortError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return PortErrorKind::kNoSuchPort;
        case EBUSY:
            return PortErrorKind::kInUse;
        case EACCES:
        case EPERM:
            return PortErrorKind::kNoPermission;
        default:
            return PortErrorKind::kOther;
    }
}

// Joins without tidying: "a.bin" in /tmp gives "/tmp/a.bin", and "../a.bin" keeps its dots. The
// path must not be null.
std::string FullPathOf(const char* path) {
    if (path[0] == '/') return path;
    char folder[PATH_MAX];
    // getcwd fails if the folder was removed or its name exceeds the buffer; the text is then
    // shown as given.
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    return std::string(folder) + "/" + path;
}
