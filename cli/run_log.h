// kelcli's run log (--log FILE): time-stamped lines appended to a file, so
// that a unit that failed on a production line can be diagnosed afterwards.
//
// Lines come from the main thread, the worker thread and the stop's threads;
// none of them ever waits for the file. Each line is stamped when it is
// told and queued; a writer thread of the log's own appends what is queued,
// whole lines in one write, so a log on a slow or stalled share never slows
// the transfer, and lines of several stations sharing a log never
// interleave. A log that falls behind keeps every line queued until it is
// written.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "cli/log_lines.h"
#include "cli/log_target.h"
#include "framework/unique_handle.h"

class CRunLog : public ILogLines {
public:
    CRunLog();
    // Finishes (see Finish) within kFinishLimitMs.
    ~CRunLog();
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens `path` for appending (see OpenLogTarget: only an ordinary disk
    // file that is not `imagePath`) and starts the writer. The verdict says
    // whether the log is open, or why not (DescribeLogRefusal).
    LogTarget Open(const char* path, const char* imagePath = nullptr);
    bool IsOpen() const { return m_bOpen; }

    // One line: local date and time to the millisecond, then the text
    // (printf-style). Queued at once; does nothing while no log is open.
    void Line(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Waits until the lines told so far have gone to the writer and it is
    // idle, at most `limitMs`; false when it has not caught up by then.
    bool WaitWritten(DWORD limitMs);

    // Waits until every line told so far is written, at most `limitMs`, then
    // closes the log. False when the writer could not finish in time (the
    // file stalls): the lines still queued are then not written.
    static constexpr DWORD kFinishLimitMs = 30000;
    bool Finish(DWORD limitMs = kFinishLimitMs);

    // A write failed (the log was closed there, and the lines after it are
    // not in the file), or Finish could not wait for the writer. Read after
    // Finish.
    bool WriteFailed() const;

private:
    struct Shared;
    static DWORD WINAPI WriterThread(void* parameter);

    Shared* m_pShared = nullptr;  // with the writer; freed by Finish once the writer has ended
    CUniqueHandle m_hWriter;
    // Read by every telling thread; cleared by Finish, which runs only once
    // the others have stopped telling.
    std::atomic<bool> m_bOpen{false};
    bool m_bWriteFailed = false;   // set by Finish
    bool m_bFinishFailed = false;  // the writer did not end within Finish's limit
};
