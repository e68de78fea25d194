// The thread a single download's worker runs on, and the way its reports
// reach kelcli's console host: each platform's own. On Windows the worker is
// the progress dialog's (download/), its reports are messages to a
// message-only window and reach the host while the host waits
// (cli/win32/worker_thread_win32.cpp); on Linux the worker reports by direct
// calls on its own thread (cli/posix/worker_thread_posix.cpp). Everything the
// host does with the reports and with a stop is one source
// (cli/console_host.cpp).
#pragma once

#include <memory>
#include <string>

struct ProgressThreadData;
typedef bool (*ProgressWorkerFn)(ProgressThreadData* data);

// The serial download's worker of this platform: carries out one serial
// download and shows its outcome through the IWorkerHost it is given.
bool SerialDownloadWorker(ProgressThreadData* data);

// What a worker reports to, and asks of, the host that runs it. Reports and
// the outcome come on the worker's thread or on the thread that waits in
// CWorkerThread::Wait.
class IWorkerHost {
public:
    virtual ~IWorkerHost() = default;
    virtual void OnProgressText(const char* text) = 0;
    virtual void OnProgressPos(int percent) = 0;
    // The image to send; never changes during a run.
    virtual const std::string& ImagePath() const = 0;
    // The run's outcome: its text, the result code, and why it failed in
    // words (empty for a success).
    virtual void ShowOutcome(bool success, const char* text, int result, const char* reason) = 0;
};

class CWorkerThread {
public:
    static constexpr unsigned kWaitForever = ~0u;

    explicit CWorkerThread(IWorkerHost& host);
    // The thread must have been ended for good (EndForGood) before.
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts `worker` on a thread of its own; false when it could not start.
    bool Start(ProgressWorkerFn worker);
    // Waits until the worker has ended, Wake was called or `timeoutMs` has
    // passed, whichever comes first; reports that need the waiting thread
    // reach the host meanwhile. False when nothing more can ever come (a
    // broken message queue).
    bool Wait(unsigned timeoutMs);
    // Ends a Wait under way, or the next one; any thread.
    void Wake();
    // True once the worker has ended and said so; Succeeded then tells how.
    bool Ended() const;
    bool Succeeded() const;
    // True while the worker may still be inside a call.
    bool Running() const;
    // As the dialog's cancel: reports and failure messages stop now.
    void AskToTerminate();
    // Ends the thread for good: waits for it to return (with
    // `waitUntilItReturns`, however long that takes; otherwise, where the
    // platform can, it is given one delay and then ended from outside).
    void EndForGood(bool waitUntilItReturns);

    struct Impl;
    Impl& Platform() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// What the console host tells the user when a stopped worker has not
// returned within the dialog's two delays: which call it waits for.
extern const char kAwaitRunningCallNotice[];
