#include "cli/posix/console_host.h"

#include <cstdio>
#include <system_error>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/clock.h"

namespace {

// After a stop, when the worker has not returned within the two delays
// the progress dialog gives it, the user is told what kelcli waits for.
const auto kAwaitNoticeAfter = std::chrono::milliseconds(1000);
const char kAwaitNotice[] =
    "kelcli: waiting for the running call (the port's) to return before closing; "
    "press Ctrl+C again to quit at once\n";

std::atomic<RunStopCause> s_cause{RunStopCause::kNone};
// The host whose run is on, if any, and the log stops are noted in; guarded
// by s_stopMutex so that neither is used after it has gone.
std::mutex s_stopMutex;
CConsoleHost* s_target = nullptr;
ILogLines* s_stopLog = nullptr;

// The log gets the last word (its writer has up to a second to put it in
// the file), then the process goes at once: nothing else of it runs, so no
// call that is stuck can hold it.
[[noreturn]] void NoteAndLeave(const char* text) {
    {
        std::lock_guard<std::mutex> lock(s_stopMutex);
        if (s_stopLog) {
            s_stopLog->Line("%s", text);
            s_stopLog->WaitWritten(1000);  // result ignored: the process ends either way
        }
    }
    _exit(1);
}

// The first stop counts; a later one finds the run stopping already.
bool AskRunToStop(RunStopCause cause, const char* note) {
    RunStopCause expected = RunStopCause::kNone;
    if (!s_cause.compare_exchange_strong(expected, cause)) return false;
    std::lock_guard<std::mutex> lock(s_stopMutex);
    // Noted before the link is cut: whatever the log tells after this line
    // happened under the stop.
    if (s_stopLog) s_stopLog->Line("%s", note);
    if (s_target) s_target->Interrupt();
    return true;
}

void* WaitForInterrupts(void*) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        // A second Ctrl+C (also after the time limit stopped the run): the
        // user will not wait for a call that may never return.
        if (!AskRunToStop(RunStopCause::kUser, "run interrupted by the user (Ctrl+C)"))
            NoteAndLeave("interrupted again by the user: kelcli ends at once");
    }
    return nullptr;
}

// The clock of --timeout: a thread of its own that waits for the end of the
// run or the limit, whichever comes first.
struct TimeLimit {
    unsigned seconds = 0;
    std::mutex mutex;
    std::condition_variable ended;
    bool runEnded = false;
    std::thread thread;
};
TimeLimit s_limit;

// True when the run ended within `limit`.
bool RunEndsWithin(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(s_limit.mutex);
    return s_limit.ended.wait_for(lock, limit, [] { return s_limit.runEnded; });
}

void TimeLimitThread() {
    const std::chrono::seconds limit(s_limit.seconds);
    if (RunEndsWithin(limit)) return;
    char note[128];
    snprintf(note, sizeof note, "time limit of %u s ran out: the run is stopped", s_limit.seconds);
    AskRunToStop(RunStopCause::kTimeLimit, note);  // a run the user stopped already goes on stopping
    if (RunEndsWithin(limit)) return;
    // A call that has not returned one more limit later will not be waited
    // for: the station must get on.
    fprintf(stderr, "kelcli: %u s more and the run has not ended: kelcli ends at once\n", s_limit.seconds);
    fflush(stderr);
    NoteAndLeave("time limit ran out twice: kelcli ends at once");
}

}  // namespace

bool InstallConsoleInterrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    // Blocked here and in every thread started from now on: the signal only
    // reaches the waiting thread, never interrupts the worker's calls.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, WaitForInterrupts, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // back to the default: Ctrl+C ends kelcli
        return false;
    }
    pthread_detach(waiter);  // lives as long as the process
    return true;
}

void StopRunAsCtrlC() {
    AskRunToStop(RunStopCause::kUser, "run interrupted by the user (Ctrl+C)");  // a run stopping already goes on
}

RunStopCause RunStopCauseNow() { return s_cause; }

void NoteRunStopsIn(ILogLines* log) {
    std::lock_guard<std::mutex> lock(s_stopMutex);
    s_stopLog = log;
}

bool StartTimeLimit(unsigned seconds) {
    s_limit.seconds = seconds;
    try {
        s_limit.thread = std::thread(TimeLimitThread);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void EndTimeLimit() {
    if (!s_limit.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_limit.mutex);
        s_limit.runEnded = true;
    }
    s_limit.ended.notify_all();
    s_limit.thread.join();
}

CConsoleHost::CConsoleHost(std::string imagePath)
    : m_imagePath(std::move(imagePath)), m_percentInPlace(isatty(STDOUT_FILENO) == 1) {
    m_data.sink = nullptr;
    m_data.pUserParam = nullptr;
    m_data.bRunning = 0;
    m_data.bTerminate = 0;
    m_data.pfnWorker = nullptr;
}

CConsoleHost::~CConsoleHost() {
    Cleanup();
    std::lock_guard<std::mutex> lock(m_outputMutex);
    EndPercentLine();
}

HostEnd CConsoleHost::Run(ProgressWorkerFn worker) {
    m_data.pfnWorker = worker;
    m_data.pUserParam = this;
    m_data.sink = this;
    m_runStartTick = TickCountMs();
    {
        // The target first, then the cause: a stop either finds this host
        // or is seen here.
        std::lock_guard<std::mutex> lock(s_stopMutex);
        s_target = this;
        if (RunStopAsked()) {
            m_data.bTerminate = 1;
            s_target = nullptr;
            return HostEnd::kTerminated;
        }
    }
    try {
        m_thread = std::thread(&CConsoleHost::WorkerRoutine, this);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(s_stopMutex);
        s_target = nullptr;
        return HostEnd::kNoThread;
    }

    std::unique_lock<std::mutex> state(m_stateMutex);
    m_stateChanged.wait(state, [this] { return m_workerDone || m_interrupted; });
    HostEnd end = m_workerEnd;
    if (!m_workerDone) {
        // Interrupted: the worker was told to let go; it is waited for, and
        // the user hears why when that takes longer than the usual delays.
        end = HostEnd::kTerminated;
        if (!m_stateChanged.wait_for(state, kAwaitNoticeAfter, [this] { return m_workerDone; })) {
            {
                std::lock_guard<std::mutex> output(m_outputMutex);
                EndPercentLine();
                fputs(kAwaitNotice, stderr);
                fflush(stderr);
            }
            m_stateChanged.wait(state, [this] { return m_workerDone; });
        }
    } else if (m_interrupted) {
        end = HostEnd::kTerminated;
    }
    state.unlock();
    std::lock_guard<std::mutex> lock(s_stopMutex);
    s_target = nullptr;
    return end;
}

void CConsoleHost::WorkerRoutine() {
    m_data.bRunning = 1;
    bool succeeded = false;
    const bool called = !m_data.bTerminate;
    if (called) succeeded = m_data.pfnWorker(&m_data);
    m_data.bRunning = 0;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_workerEnd = called && succeeded ? HostEnd::kSuccess : HostEnd::kFailure;
    m_workerDone = true;
    m_stateChanged.notify_all();
}

void CConsoleHost::Interrupt() {
    m_data.bTerminate = 1;  // reports and failure messages stop now
    if (m_letGo) m_letGo();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_interrupted = true;
    m_stateChanged.notify_all();
}

void CConsoleHost::Cleanup() {
    m_data.bTerminate = 1;
    if (m_thread.joinable()) m_thread.join();
}

void CConsoleHost::NeverEndWorkerFromOutside(WorkerLetGoFn letGo) { m_letGo = letGo; }

void CConsoleHost::OnProgressText(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    EndPercentLine();
    printf("%s\n", text);
    fflush(stdout);
}

ProgressSample CConsoleHost::Sample(int percent) const {
    const std::uint32_t now = TickCountMs();
    if (m_record == nullptr) return ProgressSample{percent, -1, -1, now - m_runStartTick};
    const std::uint32_t began = m_record->TransferStartTick();
    return ProgressSample{percent, m_record->BytesAcknowledged(), m_record->ImageSize(),
                          began != 0 ? now - began : 0};
}

// The sender reports on every block; only a change is shown. On a terminal
// the line is rewritten in place; into a pipe or a file each change is a
// line of its own.
void CConsoleHost::OnProgressPos(int percent) {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    if (m_percentInPlace) {
        const std::string line = FormatProgressLine(Sample(percent));
        const size_t pad = m_percentLineLength > line.size() ? m_percentLineLength - line.size() : 0;
        printf("\r%s%*s", line.c_str(), static_cast<int>(pad), "");
        m_percentLineLength = line.size();
        m_percentLineOpen = true;
    } else {
        printf("%3d%%\n", percent);
    }
    fflush(stdout);
}

void CConsoleHost::ShowOutcome(bool success, const char* text, int result, const char* reason) {
    if (success) m_succeeded = true;
    m_outcomeResult = result;
    m_outcomeShown = true;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_outcomeReason = reason != nullptr ? reason : "";
    EndPercentLine();
    if (success) {
        printf("%s\n", text);
        fflush(stdout);
    } else {
        fprintf(stderr, "%s (%d)\n", text, result);
        if (reason != nullptr && reason[0] != '\0') fprintf(stderr, "%s\n", reason);
        fflush(stderr);
    }
}

std::string CConsoleHost::OutcomeReason() const {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_outcomeReason;
}

bool CConsoleHost::OutcomeResult(int& result) const {
    if (!m_outcomeShown) return false;
    result = m_outcomeResult;
    return true;
}

void CConsoleHost::EndPercentLine() {
    if (!m_percentLineOpen) return;
    m_percentLineOpen = false;
    m_percentLineLength = 0;
    fputs("\n", stdout);
    fflush(stdout);
}
