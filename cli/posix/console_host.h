// kelcli's progress host on a POSIX system: runs a download worker on its own
// thread, as the progress dialog does on Windows, and reports on the console.
// Ctrl+C (SIGINT) plays the part of the dialog's cancel button; a second one
// ends the process at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "cli/log_lines.h"
#include "cli/progress_line.h"
#include "download/failure_reasons.h"
#include "progress/posix/progress_record.h"
#include "progress/progress_runner.h"
#include "cli/run_stop_cause.h"

// End codes of Run, as the Windows runners give them.
enum class HostEnd { kSuccess, kFailure, kNoThread, kTerminated };

// How a run is stopped from outside its worker: Ctrl+C from the user, or the
// time limit of --timeout. The first stop asks the running host, if any, to
// terminate its run; a second Ctrl+C, or the time limit running out a second
// time, ends the process at once with status 1.

// Takes SIGINT for the whole process: call it before any other thread is
// started (they inherit the blocked signal; one thread of its own waits for
// it). False when that could not be arranged (Ctrl+C then ends kelcli).
bool InstallConsoleInterrupt();
// What one Ctrl+C does, for a stop that comes another way (a station asks
// its unit through the unit's standard input); any thread.
void StopRunAsCtrlC();
// Why the run was stopped, or kNone; any thread.
RunStopCause RunStopCauseNow();
inline bool RunStopAsked() { return RunStopCauseNow() != RunStopCause::kNone; }
// The run log that stops are noted in as they happen; null for none. Clear
// it before the log goes.
void NoteRunStopsIn(ILogLines* log);
// Starts the clock of the whole run: after `seconds` the run is stopped as
// by Ctrl+C, and after twice that the process ends at once. False when the
// clock could not be started. EndTimeLimit stops it; call it once the run's
// closing steps are done.
bool StartTimeLimit(unsigned seconds);
void EndTimeLimit();

class CConsoleHost : public IProgressRunner, public IProgressSink {
public:
    explicit CConsoleHost(std::string imagePath);
    ~CConsoleHost() override;  // runs Cleanup
    CConsoleHost(const CConsoleHost&) = delete;
    CConsoleHost& operator=(const CConsoleHost&) = delete;

    // Runs `worker` on its own thread until it returns, or until the user
    // interrupts and (with NeverEndWorkerFromOutside) the worker has returned.
    HostEnd Run(ProgressWorkerFn worker);

    // IProgressRunner. No thread is ever ended from outside on a POSIX
    // system: Cleanup waits for the worker to return.
    void Cleanup() override;
    void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) override;

    // IProgressSink, called on the worker thread.
    void OnProgressText(const char* text) override;
    void OnProgressPos(int percent) override;

    // For the worker: the image path (never changed) and its outcome, with
    // why a run failed on the line after it (empty for a success).
    const std::string& ImagePath() const { return m_imagePath; }
    void ShowOutcome(bool success, const char* text, int result, const char* reason);

    bool Succeeded() const { return m_succeeded; }
    // Why the run failed, as the worker showed it; empty when it showed none.
    std::string OutcomeReason() const;
    // The result code of the outcome the worker showed; false when it showed none.
    bool OutcomeResult(int& result) const;
    // A serial run's facts, for bytes, throughput and time left on the
    // progress line. Set before Run; it must outlive the run.
    void ShowBytesFrom(const CSerialFactsCollector* facts) { m_record = facts; }

    // From the interrupt thread.
    void Interrupt();

private:
    void WorkerRoutine();
    ProgressSample Sample(int percent) const;
    void EndPercentLine();  // callers hold m_outputMutex

    const std::string m_imagePath;
    ProgressThreadData m_data{};
    std::thread m_thread;
    WorkerLetGoFn m_letGo = nullptr;

    // The worker's end and the user's interrupt, for the waiting Run.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_workerDone = false;
    bool m_interrupted = false;
    HostEnd m_workerEnd = HostEnd::kFailure;

    std::atomic<bool> m_succeeded{false};
    std::atomic<bool> m_outcomeShown{false};
    std::atomic<int> m_outcomeResult{0};
    std::string m_outcomeReason;  // guarded by m_outputMutex

    // Console output, from the worker thread (progress, outcome) and the main
    // thread (notices): one writer at a time.
    mutable std::mutex m_outputMutex;
    const bool m_percentInPlace;  // a terminal: the progress line is rewritten in place
    bool m_percentLineOpen = false;
    size_t m_percentLineLength = 0;
    int m_lastPercent = -1;
    const CSerialFactsCollector* m_record = nullptr;
    std::uint32_t m_runStartTick = 0;
};
