// Whether a path may take kelcli's run log: only an ordinary disk file that
// is not the image being sent. A device (a serial port, the console, NUL)
// would get the log's bytes on its line, and the image would get them in
// the firmware.
#pragma once

#include <windows.h>

#include "cli/log_refusal.h"
#include "framework/afx_string.h"
#include "framework/unique_handle.h"

struct LogTarget {
    LogTargetVerdict verdict = LogTargetVerdict::kCannotOpen;
    DWORD error = 0;      // the system's error for kCannotOpen
    CUniqueHandle file;   // open for appending when kUsable
};

// True when `path` names a device rather than a file: the device namespace
// (\\.\COM30, \\.\pipe\x, \\?\ followed by anything but a drive or UNC path),
// or a last component whose name before its first dot or colon (trailing
// spaces ignored, any case) is one of the names Windows keeps for devices
// in every folder: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, CLOCK$ (so COM1.txt is the port too).
bool NamesADevice(const char* path);

// Opens `path` for appending (created when missing; others may read it and
// append to it meanwhile) after the checks above; `imagePath` is the file
// the run will send. A log created here and then refused is deleted again.
LogTarget OpenLogTarget(const char* path, const char* imagePath);

// Why the log was refused, in Korean, for the line under the refusal (the
// shared words of cli/log_refusal.h).
CString DescribeLogRefusal(const LogTarget& target);
