// What a system error code says about a port that could not be opened, for
// the reason kelcli gives. Each platform sorts its own codes (cli/win32/,
// cli/posix/); the words are the same everywhere (cli/run_record.cpp).
#pragma once

enum class PortErrorKind {
    kNoSuchPort,    // no device by that name
    kInUse,         // another program holds it
    kNoPermission,  // the user may not open it
    kOther,
};

PortErrorKind ClassifyPortError(int error);
