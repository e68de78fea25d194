// The Windows side of where kelcli's log may go (cli/log_target.h): beside
// the checks of an opened file, a name Windows keeps for a device is refused
// without being opened at all.
#pragma once

#include "cli/log_target.h"

// True when `path` names a device rather than a file: the device namespace
// (\\.\COM30, \\.\pipe\x, \\?\ followed by anything but a drive or UNC path),
// or a last component whose name before its first dot or colon (trailing
// spaces ignored, any case) is one of the names Windows keeps for devices
// in every folder: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, CLOCK$ (so COM1.txt is the port too).
bool NamesADevice(const char* path);
