// What Windows' error codes say about a port that could not be opened.
#include "cli/port_error.h"

#include <windows.h>

PortErrorKind ClassifyPortError(int error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PortErrorKind::kNoSuchPort;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortErrorKind::kInUse;
        default:
            return PortErrorKind::kOther;
    }
}
