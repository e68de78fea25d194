// kelcli's run log (--log FILE): time-stamped lines appended to a file, so
// that a unit that failed on a production line can be diagnosed afterwards.
// Lines come from the main thread and the worker thread; one writer at a time.
#pragma once

#include <windows.h>

#include "framework/unique_handle.h"

class CRunLog {
public:
    CRunLog();
    ~CRunLog();
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens `path` for appending, creating it when missing; others may read
    // it and append to it meanwhile. False when it cannot be opened for writing (GetLastError
    // tells why).
    bool Open(const char* path);
    bool IsOpen() const { return m_file.IsValid(); }

    // One line: local date and time to the millisecond, then the text
    // (printf-style). Does nothing while no file is open. A write that fails
    // closes the log; WriteFailed then tells.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool WriteFailed() const { return m_bWriteFailed; }

private:
    CUniqueHandle m_file;
    CRITICAL_SECTION m_csWrite;
    bool m_bWriteFailed = false;
};
