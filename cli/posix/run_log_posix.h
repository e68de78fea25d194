// The Linux kelcli's run log (--log FILE): time-stamped lines appended to a
// file, so that a unit that failed on a production line can be diagnosed
// afterwards. The line format and the writer are the Windows kelcli's:
// lines from the main thread, the worker thread and the stop's thread are
// queued and written by the log's own writer thread (cli/log_queue.h), so
// the file never slows the transfer. Texts are UTF-8 already.
#pragma once

#include <atomic>

#include "cli/log_lines.h"
#include "cli/log_queue.h"
#include "cli/log_target.h"

class CRunLog : public ILogLines {
public:
    CRunLog() = default;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens `path` for appending (see OpenLogTarget: only an ordinary file
    // that is not `imagePath`) and starts the writer. The verdict says
    // whether the log is open, or why not (DescribeLogRefusal).
    LogTarget Open(const char* path, const char* imagePath);
    bool IsOpen() const { return m_bOpen; }

    // One line: local date and time to the millisecond, then the text
    // (printf-style), LF. Queued at once; does nothing while no log is open.
    void Line(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Waits until the lines told so far are written, at most `limitMs`.
    bool WaitWritten(unsigned limitMs) override { return m_queue.WaitWritten(limitMs); }

    // Waits until every line told so far is written, at most `limitMs`, then
    // closes the log; false when the writer could not finish in time.
    bool Finish(unsigned limitMs = CLogQueue::kFinishLimitMs);

    // A write failed, or Finish could not wait for the writer. Read after Finish.
    bool WriteFailed() const { return m_queue.WriteFailed(); }

private:
    std::atomic<bool> m_bOpen{false};  // cleared by Finish, once no other thread tells lines
    CLogQueue m_queue;  // declared last: finished first, while the rest still stands
};
