// What the failure reasons need of the platform: what a system error code
// says about a port that could not be opened, and the full path a file name
// stands for. One implementation per platform (download/win32/,
// download/posix/); the words are the same everywhere (failure_reasons.cpp).
#pragma once

#include <string>

enum class PortErrorKind {
    kNoSuchPort,    // no device by that name
    kInUse,         // another program holds it
    kNoPermission,  // the user may not open it
    kOther,
};

PortErrorKind ClassifyPortError(int error);

// The full path that `path` names, relative to the current folder; `path`
// itself when it cannot be made.
std::string FullPathOf(const char* path);
