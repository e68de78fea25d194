// What kelcli's program and its single download need of the platform
// besides the console, the clock, stops and files: each platform's own
// (cli/win32/run_platform_win32.cpp, cli/posix/run_platform_posix.cpp).
#pragma once

#include <string>
#include <vector>

// Before anything else runs: on Windows no DLL is ever taken from the
// current folder or PATH.
void PrepareProgram();

// The program's arguments after its name, as the system gives them: on
// Windows from the UTF-16 command line, each as UTF-8 (so any file name
// survives whatever the ANSI code page); elsewhere `argv` as it is. The
// names in them (FILE, --log, --record) are opened as they are here.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The full path `name` stands for, relative to the current folder, as a name
// (NameAsText shows it); `name` itself when it cannot be made.
std::string FullNameOf(const std::string& name);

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
