// What kelcli's program and its single download need of the platform
// besides the console, the clock, stops and files: each platform's own
// (cli/win32/run_platform_win32.cpp, cli/posix/run_platform_posix.cpp).
#pragma once

#include <string>

// Before anything else runs: on Windows no DLL is ever taken from the
// current folder or PATH.
void PrepareProgram();

// What --list prints: the serial ports, one a line.
std::string SerialPortListing();

// True when anything exists at `path` (the start command's file check).
bool ImagePathExists(const char* path);

// The port the run's link opens, by the user's name for it.
void ChooseRunPort(const std::string& port);
// The system's error code of the port's last failed open.
int RunPortLastError();
// True when the line hung up during the run (read before the closing steps
// open the port again).
bool RunPortLineLost();
