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

// What is at the image's path. Only an ordinary disk file is an image;
// finding out never blocks, whatever is there (a fifo nobody writes, a
// device), and never opens a device.
enum class ImageKind { kMissing, kRegular, kFolder, kFifo, kDevice, kSocket, kOther };
ImageKind ImageKindAt(const char* path);

// The port the run's link opens, by the user's name for it.
void ChooseRunPort(const std::string& port);
// The system's error code of the port's last failed open.
int RunPortLastError();
