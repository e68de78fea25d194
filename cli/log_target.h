// Where kelcli's run log may go on a POSIX system, and its file: only an
// ordinary file that is not the image being sent. A terminal, another
// device's line, /dev/null, a fifo would get (or swallow) the log's bytes,
// and the image would get them in the firmware. The words of a refusal are
// the Windows kelcli's (cli/log_refusal.h).
#pragma once

#include <memory>
#include <string>

#include "cli/log_queue.h"
#include "cli/log_refusal.h"

struct LogTarget {
    LogTargetVerdict verdict = LogTargetVerdict::kCannotOpen;
    int error = 0;                            // errno of kCannotOpen
    std::unique_ptr<ILogAppendTarget> file;   // open for appending when kUsable
};

// Opens `path` for appending (created when missing; others may append to it
// meanwhile, each line one O_APPEND write, so lines of several stations never
// interleave), then keeps it only when it is a regular file and not the file
// `imagePath` names (same device and inode: a hard link, a symlink, ./ all
// lead there). Opening never blocks (a fifo, a terminal) and never makes a
// terminal the process's own. A log created here and then refused is removed
// again; nothing is ever written to a refused path.
LogTarget OpenLogTarget(const char* path, const char* imagePath);

// Why the log was refused, in Korean, for the line under the refusal.
std::string DescribeLogRefusal(const LogTarget& target);
