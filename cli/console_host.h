// kelcli's progress host: runs a download worker on its own thread, as the
// progress dialog does, and reports on the console. A stop (Ctrl+C, the time
// limit, a station's request: cli/run_stop.h) plays the part of the dialog's
// cancel button. The worker's thread and how its reports arrive are the
// platform's (cli/worker_thread.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "cli/progress_line.h"
#include "cli/worker_thread.h"
#include "download/failure_reasons.h"
#include "download/progress_runner.h"

class CJsonPercent;

// How Run ended.
enum class HostEnd { kSuccess, kFailure, kNoThread, kTerminated };

class CConsoleHost : public IProgressRunner, public IDownloadHost {
public:
    explicit CConsoleHost(std::string imagePath);
    // Runs Cleanup, then ends the progress line.
    ~CConsoleHost() override;
    CConsoleHost(const CConsoleHost&) = delete;
    CConsoleHost& operator=(const CConsoleHost&) = delete;

    // Runs `worker` on its own thread until it ends, or until a stop; after a
    // stop, with NeverEndWorkerFromOutside, until the worker has returned
    // (saying on stderr what it waits for when that takes longer than the
    // dialog's two delays). kTerminated after a stop (the worker may still
    // be running: the caller's closing steps end it through Cleanup),
    // kNoThread when the run could not start.
    HostEnd Run(ProgressWorkerFn worker);

    // IProgressRunner: ends the worker thread for good.
    void Cleanup() override;
    void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) override;

    // IDownloadHost, on the worker's thread. Status and percentage stop
    // once a stop was asked, as the dialog's do.
    std::string ImagePath() const override { return m_imagePath; }
    void ShowStatus(const char* text) override;
    void ShowPercent(int percent) override;
    void ShowStep(const char* text) override;
    // The outcome line (a failure with its result code, on stderr), then why.
    void ShowOutcome(bool success, const char* text, int result, const char* reason) override;
    bool StopAsked() const override { return m_worker.TerminateAsked(); }

    // A stop asks the run to end; any thread (cli/run_stop.cpp).
    void AskToStop();

    bool Succeeded() const { return m_succeeded; }
    // Why the run failed, as the worker said it with its outcome; empty for
    // a success or no outcome. Read after the run.
    std::string OutcomeReason() const;
    // The result code of the outcome the worker showed; false when it showed
    // none (a stop, or a worker that never ran). Read after the run.
    bool OutcomeResult(int& result) const;
    // A serial run's facts: on a console the progress line then also shows
    // the bytes the device has taken, the line's throughput and the time
    // left. Set before Run; it must outlive the run.
    void ShowBytesFrom(const CSerialFactsCollector* facts) { m_record = facts; }
    // Each new percentage also goes to `listener` (on the worker's thread,
    // one call at a time). Set before Run; it must outlive the run.
    void ReportPercentTo(CJsonPercent* listener) { m_percentListener = listener; }

private:
    HostEnd RunWorker(ProgressWorkerFn worker);
    HostEnd AfterStop();
    void TellAwaitingWorker();
    ProgressSample Sample(int percent) const;
    void EndPercentLine();  // callers hold m_outputMutex
    void ShowWholeImageTaken();  // callers hold m_outputMutex
    // The progress line on a console: the sample's figures (if any), then
    // the step; callers hold m_outputMutex.
    void DrawLineInPlace(const ProgressSample* sample);

    const std::string m_imagePath;
    std::atomic<bool> m_stopAsked{false};
    bool m_waitUntilWorkerReturns = false;
    WorkerLetGoFn m_letGo = nullptr;  // called on a stop, if set

    std::atomic<bool> m_succeeded{false};
    std::atomic<bool> m_outcomeShown{false};
    std::atomic<int> m_outcomeResult{0};
    std::string m_outcomeReason;  // guarded by m_outputMutex

    // Console output, from the worker thread and the waiting thread: one
    // writer at a time.
    mutable std::mutex m_outputMutex;
    const bool m_percentInPlace;  // a real console: the progress line is rewritten in place
    bool m_percentLineOpen = false;
    int m_percentLineColumns = 0;  // on the screen, of the line last drawn
    std::string m_step;            // what the run is doing, for the line in place
    int m_lastPercent = -1;
    const CSerialFactsCollector* m_record = nullptr;
    CJsonPercent* m_percentListener = nullptr;
    std::uint32_t m_runStartTick = 0;  // when Run began: the clock of a run without a record

    CWorkerThread m_worker;  // declared last: built after, and gone before, what its reports touch
};
