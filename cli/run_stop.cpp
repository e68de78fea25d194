#include "cli/run_stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/console_host.h"
#include "cli/console_text.h"
#include "cli/stop_requests.h"

namespace {

// Why the run stopped and, for the user's stop, which request it was: one
// value, so that a reader never sees the one without the other.
struct RunStop {
    RunStopCause cause;
    StopRequest request;
};
std::atomic<RunStop> s_stop{RunStop{RunStopCause::kNone, StopRequest::kInterrupt}};

// The host whose run is on, and the log stops are noted in; guarded by one
// lock, so that neither is used after it has gone. A stop comes on the
// platform's request thread or the clock's, while the main thread may be
// detaching them.
std::mutex& StopLock() {
    static std::mutex lock;  // never destroyed before the request threads are gone: it lives to the end
    return lock;
}
CConsoleHost* s_target = nullptr;
ILogLines* s_stopLog = nullptr;

// The log gets the last word (its writer has up to a second to put it in
// the file), then the process goes at once: nothing else of it runs, so no
// call that is stuck can hold it.
[[noreturn]] void NoteAndLeave(const char* text) {
    {
        std::lock_guard<std::mutex> lock(StopLock());
        if (s_stopLog) {
            s_stopLog->Line("%s", text);
            s_stopLog->WaitWritten(1000);  // result ignored: the process ends either way
        }
    }
    LeaveAtOnce();
}

// The first stop counts; a later one finds the run stopping already.
bool AskRunToStop(RunStop stop, const char* note) {
    RunStop expected = s_stop.load();
    do {
        if (expected.cause != RunStopCause::kNone) return false;
    } while (!s_stop.compare_exchange_weak(expected, stop));
    std::lock_guard<std::mutex> lock(StopLock());
    // Noted before the link is cut: whatever the log tells after this line
    // happened under the stop.
    if (s_stopLog) s_stopLog->Line("%s", note);
    if (s_target) s_target->AskToStop();
    return true;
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
    // A run the user stopped already goes on stopping.
    AskRunToStop(RunStop{RunStopCause::kTimeLimit, StopRequest::kInterrupt}, note);
    if (RunEndsWithin(limit)) return;
    // A call that has not returned one more limit later will not be waited
    // for: the station must get on.
    PrintConsole(ConsoleStream::kErr, "kelcli: %u s more and the run has not ended: kelcli ends at once\n",
                 s_limit.seconds);  // result ignored: the process ends either way
    NoteAndLeave("time limit ran out twice: kelcli ends at once");
}

// Who asked, as the log says it.
const char* RequestName(StopRequest request) {
    switch (request) {
        case StopRequest::kInterrupt: return "the user (Ctrl+C)";
        case StopRequest::kTerminate: return "SIGTERM";
        case StopRequest::kHangUp: return "SIGHUP (the terminal went away)";
        case StopRequest::kClose: return "closing the console";
        case StopRequest::kLogOff: return "the user logging off";
        case StopRequest::kShutDown: return "the system shutting down";
    }
    return "a stop request";
}

// Every request of the user ends the run the way the first Ctrl+C does. A
// second (also after the time limit stopped the run): the user will not
// wait (a worker may be stuck in a call that never returns), and only
// ending the process is sure to be quick.
void OnStopRequest(StopRequest request) {
    char note[128];
    snprintf(note, sizeof note, "run interrupted by %s", RequestName(request));
    if (AskRunToStop(RunStop{RunStopCause::kUser, request}, note)) return;
    if (request == StopRequest::kInterrupt) NoteAndLeave("interrupted again by the user: kelcli ends at once");
    snprintf(note, sizeof note, "interrupted again, by %s: kelcli ends at once", RequestName(request));
    NoteAndLeave(note);
}

}  // namespace

void StopRunFor(StopRequest request) { OnStopRequest(request); }

bool InstallConsoleInterrupt() { return TakeStopRequests(OnStopRequest); }

RunStopCause RunStopCauseNow() { return s_stop.load().cause; }

StopRequest RunStopRequestNow() { return s_stop.load().request; }

bool SetRunStopTarget(CConsoleHost* host) {
    std::lock_guard<std::mutex> lock(StopLock());
    s_target = host;
    return RunStopAsked();
}

void ClearRunStopTarget(CConsoleHost* host) {
    std::lock_guard<std::mutex> lock(StopLock());
    if (s_target == host) s_target = nullptr;
}

void NoteRunStopsIn(ILogLines* log) {
    std::lock_guard<std::mutex> lock(StopLock());
    s_stopLog = log;
}

bool StartTimeLimit(unsigned seconds) {
    if (s_limit.thread.joinable()) return false;  // one run, one clock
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
    // The clock returns at once when woken; should it be ending the process
    // meanwhile, that wins anyway.
    s_limit.thread.join();
}

unsigned TimeLimitSeconds() { return s_limit.seconds; }
