// The Linux kelcli's run log (--log FILE): time-stamped lines appended to a
// file, so that a unit that failed on a production line can be diagnosed
// afterwards. Lines come from the main thread and the worker thread; one
// writer at a time. The line format is the Windows kelcli's.
#pragma once

#include <mutex>

#include "cli/log_lines.h"
#include "cli/posix/log_file.h"

class CRunLog : public ILogLines {
public:
    CRunLog() = default;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens `path` for appending, creating it when missing; others may read
    // it and append to it meanwhile. False when it cannot be opened for writing.
    bool Open(const char* path);
    bool IsOpen() const;

    // One line: local date and time to the millisecond, then the text
    // (printf-style). Does nothing while no file is open. A write that fails
    // closes the log; WriteFailed then tells.
    void Line(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool WriteFailed() const;

private:
    mutable std::mutex m_mutex;  // guards the file and the failure flag
    CLogFile m_file;
    bool m_bWriteFailed = false;
};
