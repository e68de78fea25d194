// The writer of kelcli's run log, the same on every platform: lines are
// queued by whichever thread tells them (the main thread, the transfer's
// worker, the stop's threads) and none of them ever waits for the file; a
// writer thread of the log's own appends what is queued, as whole lines, so
// a log on a slow or stalled share never slows the transfer. A log that
// falls behind keeps every line queued until it is written. The file itself
// is the platform's (ILogAppendTarget, from cli/log_target.h).
#pragma once

#include <memory>
#include <string>
#include <thread>

// Where the writer appends: an open file that belongs to the writer from its
// start and is closed (destroyed) by it when it ends.
class ILogAppendTarget {
public:
    virtual ~ILogAppendTarget() = default;
    // Appends `text` (whole lines) at the end of the file; false when it
    // could not be written whole.
    virtual bool Append(const std::string& text) = 0;
};

class CLogQueue {
public:
    CLogQueue() = default;
    // Finishes (see Finish) within kFinishLimitMs.
    ~CLogQueue();
    CLogQueue(const CLogQueue&) = delete;
    CLogQueue& operator=(const CLogQueue&) = delete;

    // Starts the writer on `file`. False (and `file` closed) when the thread
    // could not be started.
    bool Start(std::unique_ptr<ILogAppendTarget> file);
    bool IsStarted() const { return m_state != nullptr; }

    // Queues `text` (whole lines, line ends included). Any thread; never
    // waits for the file.
    void Push(const char* text, size_t length);

    // Waits until the lines queued so far have gone to the writer and it is
    // idle, at most `limitMs`; false when it has not caught up by then.
    bool WaitWritten(unsigned limitMs);

    // Waits until every line queued so far is written, at most `limitMs`,
    // then closes the file. False when the writer could not finish in time
    // (the file stalls): the lines still queued are then not written. Call
    // once no thread queues lines any more.
    static constexpr unsigned kFinishLimitMs = 30000;
    bool Finish(unsigned limitMs = kFinishLimitMs);

    // A write failed (the file was closed there, and the lines after it are
    // not in it), or Finish could not wait for the writer. Read after Finish.
    bool WriteFailed() const { return m_bWriteFailed; }

private:
    struct State;
    static void Write(std::shared_ptr<State> state);

    // Shared with the writer thread, which holds its own reference: a writer
    // stuck in a write that never returns keeps it alive when Finish gives up.
    std::shared_ptr<State> m_state;
    // Joined once it has announced its end, so that no part of it still runs
    // when the process goes on to end; let go only when it is stuck.
    std::thread m_writer;
    bool m_bWriteFailed = false;  // set by Finish
};
