// The failure reasons' platform pieces on Windows.
#include "download/reason_platform.h"

#include <windows.h>

PortErrorKind ClassifyPortError(int error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PortErrorKind::kNoSuchPort;
        // Windows reports a serial port that another program holds open as access denied, so this
        // code counts as in use too.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortErrorKind::kInUse;
        default:
            return PortErrorKind::kOther;
    }
}

std::string FullPathOf(const char* path) {
    char full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    // A result of sizeof full or more is the size needed, not a length written.
    return length > 0 && length < sizeof full ? std::string(full) : std::string(path);
}
