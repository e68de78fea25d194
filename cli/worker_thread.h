// The thread a single download's worker runs on: each platform's own. On
// Windows it is the progress dialog's thread routine, which tells its end to
// a message-only window the host waits on (cli/win32/worker_thread_win32.cpp);
// on Linux a thread of its own (cli/posix/worker_thread_posix.cpp). The
// worker (download/) reports by calls into the host on the worker's thread,
// through the download contract; everything the host does with the reports
// and with a stop is one source (cli/console_host.cpp).
#pragma once

#include <memory>

#include "download/download_host.h"

class CWorkerThread {
public:
    static constexpr unsigned kWaitForever = ~0u;

    // The worker finds `host` in its record.
    explicit CWorkerThread(IDownloadHost& host);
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
    bool TerminateAsked() const;
    // Ends the thread for good: waits for it to return (with
    // `waitUntilItReturns`, however long that takes; otherwise, where the
    // platform can, it is given one delay and then ended from outside).
    void EndForGood(bool waitUntilItReturns);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// What the console host tells the user when a stopped worker has not
// returned within the dialog's two delays: which call it waits for.
extern const char kAwaitRunningCallNotice[];
