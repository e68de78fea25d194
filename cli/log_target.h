// Where kelcli's run log (and a station's record) may go, and its file: only
// an ordinary disk file that is not the image being sent. A device, a
// terminal, a fifo would get (or swallow) the log's bytes, and the image would
// get them in the firmware. Each platform checks paths in its own folder
// (cli/win32/log_target_win32.cpp: device names, GetFileType, volume and file
// index; cli/posix/log_target_posix.cpp: fstat, st_dev and st_ino); the words
// of a refusal are one source (cli/log_refusal.h).
#pragma once

#include <memory>
#include <string>

#include "cli/log_queue.h"
#include "cli/log_refusal.h"

struct LogTarget {
    LogTargetVerdict verdict = LogTargetVerdict::kCannotOpen;
    unsigned long error = 0;                  // the system's error code of kCannotOpen
    std::unique_ptr<ILogAppendTarget> file;   // open for appending when kUsable
    bool created = false;                     // kUsable: this open made the file (empty)
};

// Opens `path` for appending (created when missing; others may read it and
// append to it meanwhile, each batch of lines landing whole at the end) and
// keeps it only when it is an ordinary disk file and not the file `imagePath`
// names, under whatever spelling. Opening never blocks and never makes a
// terminal the process's own, and never follows a link: a path that is a
// symbolic link (on Windows any reparse point) is refused, also one that
// leads nowhere. A log created here and then refused is removed
// again; nothing is ever written to a refused path.
LogTarget OpenLogTarget(const char* path, const char* imagePath);

// Removes the file at `path` that an OpenLogTarget of it created (the
// target's file closed first): a check that leaves no empty file behind.
void RemoveCreatedLog(const char* path);

// Why the log was refused, in the program's text, for the line under the
// refusal; empty for a usable one.
std::string DescribeLogRefusal(const LogTarget& target);

// The system's error code of a writer thread the system would not give.
extern const unsigned long kLogErrorNoThread;
// How a line of the log ends on this platform (CR LF on Windows).
extern const char kLogLineEnd[];
