// kelcli's run log (--log FILE): time-stamped lines appended to a file, so
// that a unit that failed on a production line can be diagnosed afterwards.
//
// Lines come from the main thread, the worker thread and the stop's threads;
// none of them ever waits for the file: each line is stamped when it is
// told, turned from the program's text into UTF-8, and queued for the log's
// writer thread (cli/log_queue.h), which appends whole lines in one write, so
// lines of several stations sharing a log never interleave.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "cli/log_lines.h"
#include "cli/log_queue.h"
#include "cli/log_target.h"

class CRunLog : public ILogLines {
public:
    CRunLog() = default;
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens `path` for appending (see OpenLogTarget: only an ordinary disk
    // file that is not `imagePath`) and starts the writer. The verdict says
    // whether the log is open, or why not (DescribeLogRefusal).
    LogTarget Open(const char* path, const char* imagePath = nullptr);
    bool IsOpen() const { return m_bOpen; }
    // Every line names `name` (in brackets, after its time): a station's
    // units share one log. Before the first line.
    void NameEachLine(const std::string& name) { m_lineName = "[" + name + "] "; }

    // One line: local date and time to the millisecond, then the text
    // (printf-style, the program's text), the platform's line end; written in
    // UTF-8. Queued at once; does nothing while no log is open.
    void Line(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    // Waits until the lines told so far are written, at most `limitMs`.
    bool WaitWritten(unsigned limitMs) override { return m_queue.WaitWritten(limitMs); }

    // Waits until every line told so far is written, at most `limitMs`, then
    // closes the log. False when the writer could not finish in time (the
    // file stalls): the lines still queued are then not written.
    bool Finish(unsigned limitMs = CLogQueue::kFinishLimitMs);

    // A write failed (the log was closed there, and the lines after it are
    // not in the file), or Finish could not wait for the writer. Read after
    // Finish.
    bool WriteFailed() const { return m_queue.WriteFailed(); }

private:
    // Read by every telling thread; cleared by Finish, which runs only once
    // the others have stopped telling.
    std::atomic<bool> m_bOpen{false};
    std::string m_lineName;
    // A line is stamped and queued under this, so the lines of a run stand
    // in the file in the order of their times, whichever threads told them.
    std::mutex m_lineOrder;
    CLogQueue m_queue;  // declared last: finished first, while the rest still stands
};
