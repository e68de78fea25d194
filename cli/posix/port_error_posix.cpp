// What errno says about a port that could not be opened.
#include "cli/port_error.h"

#include <cerrno>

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
