// Whether a path may take kelcli's run log, and why not in words: one source
// of the verdicts and their Korean sentences for every platform. Each
// platform checks paths in a file of its own (cli/win32/log_target_win32.cpp,
// cli/posix/log_target_posix.cpp) and words its refusal here, so a
// refused log reads the same wherever kelcli runs.
#pragma once

#include <string>

enum class LogTargetVerdict {
    kUsable,       // opened for appending
    kDeviceName,   // a device's name: refused without being opened
    kNotDiskFile,  // opened, found not to be a disk file, closed at once
    kTheImage,     // the image file itself, under whatever name: nothing written
    kLink,         // a symbolic link (or another reparse point): not followed, nothing written
    kCannotOpen,   // the system refused to open it (a folder, no such folder, no right)
};

// Why the log was refused, in Korean, for the line under the refusal.
// `systemError` is the system's error code of kCannotOpen (printed as a
// number); `folderOrNoRight` says that code means a folder or a missing
// right to write. Empty for kUsable.
std::string DescribeLogRefusal(LogTargetVerdict verdict, unsigned long systemError, bool folderOrNoRight);
