// A single download through the USB loader library: the platform's own,
// since the library is a Windows library (cli/win32/usb_download_win32.cpp
// runs it as the start command does; cli/posix/usb_download_posix.cpp
// refuses it).
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/single_run.h"

class CRunLog;

// True when `port` is the name that asks for the USB loader library ("USB").
bool NamesUsbPort(const std::string& port);

void RunUsbDownload(const KelcliArguments& args, CRunLog& log, RunOutcome& outcome);
