#include "cli/run_stop.h"

#include <atomic>
#include <cstdio>

#include "cli/run_log.h"
#include "framework/unique_handle.h"
#include "progress/progress_thread.h"

namespace {

std::atomic<RunStopCause> s_cause{RunStopCause::kNone};
// The window of the running host, while there is one.
std::atomic<HWND> s_target{nullptr};

// The log the stops are noted in. Its own lock: a stop comes on the console's
// handler thread or the clock's, while the main thread may be detaching it.
struct StopLog {
    StopLog() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    CRunLog* log = nullptr;
};
StopLog& TheStopLog() {
    static StopLog stopLog;  // never destroyed before the handlers are gone: it lives to the end
    return stopLog;
}

void Note(const char* text) {
    StopLog& stopLog = TheStopLog();
    EnterCriticalSection(&stopLog.lock);
    if (stopLog.log) stopLog.log->Line("%s", text);
    LeaveCriticalSection(&stopLog.lock);
}

// The log gets the last word before the process goes, for up to a second.
[[noreturn]] void NoteAndLeave(const char* text) {
    StopLog& stopLog = TheStopLog();
    EnterCriticalSection(&stopLog.lock);
    if (stopLog.log) {
        stopLog.log->Line("%s", text);
        stopLog.log->WaitWritten(1000);  // result ignored: the process ends either way
    }
    LeaveCriticalSection(&stopLog.lock);
    LeaveProcessNow();
}

// The first stop counts; a later one finds the run stopping already.
bool AskRunToStop(RunStopCause cause, const char* note) {
    RunStopCause expected = RunStopCause::kNone;
    if (!s_cause.compare_exchange_strong(expected, cause)) return false;
    Note(note);
    // The cause first, then the window: a host that registers its window in
    // between sees the cause itself (see SetRunStopTarget).
    const HWND target = s_target;
    if (target) PostMessageA(target, WM_RUN_STOP, 0, 0);  // a gone window needs nothing
    return true;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    // Closing the console, logging off, shutting down: the default handling.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl+C (also after the time limit stopped the run): the user
    // will not wait (a worker may be stuck in a call that never returns), and
    // only ending the process is sure to be quick.
    if (!AskRunToStop(RunStopCause::kUser, "run interrupted by the user (Ctrl+C)"))
        NoteAndLeave("interrupted again by the user: kelcli ends at once");
    return TRUE;
}

// The clock of --timeout: its own thread, which waits for the end of the run
// or the limit, whichever comes first.
struct TimeLimit {
    unsigned seconds = 0;
    CUniqueHandle runEnded;  // set by EndTimeLimit
    CUniqueHandle thread;
};
TimeLimit s_limit;

DWORD WINAPI TimeLimitThread(void*) {
    const DWORD limitMs = s_limit.seconds * 1000;
    if (WaitForSingleObject(s_limit.runEnded.Get(), limitMs) != WAIT_TIMEOUT) return 0;
    char note[128];
    snprintf(note, sizeof note, "time limit of %u s ran out: the run is stopped", s_limit.seconds);
    AskRunToStop(RunStopCause::kTimeLimit, note);  // a run the user stopped already goes on stopping
    if (WaitForSingleObject(s_limit.runEnded.Get(), limitMs) != WAIT_TIMEOUT) return 0;
    // A call that has not returned one more limit later will not be waited
    // for: the station must get on.
    fprintf(stderr, "kelcli: %u s more and the run has not ended: kelcli ends at once\n", s_limit.seconds);
    fflush(stderr);
    NoteAndLeave("time limit ran out twice: kelcli ends at once");
}

}  // namespace

bool InstallConsoleInterrupt() { return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE; }

RunStopCause RunStopCauseNow() { return s_cause; }

bool SetRunStopTarget(HWND host) {
    s_target = host;
    return RunStopAsked();
}

void ClearRunStopTarget(HWND host) {
    HWND expected = host;
    s_target.compare_exchange_strong(expected, nullptr);
}

void NoteRunStopsIn(CRunLog* log) {
    StopLog& stopLog = TheStopLog();
    EnterCriticalSection(&stopLog.lock);
    stopLog.log = log;
    LeaveCriticalSection(&stopLog.lock);
}

bool StartTimeLimit(unsigned seconds) {
    if (s_limit.thread) return false;  // one run, one clock
    s_limit.seconds = seconds;
    s_limit.runEnded.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!s_limit.runEnded) return false;
    s_limit.thread.Reset(CreateThread(nullptr, 0, TimeLimitThread, nullptr, 0, nullptr));
    return s_limit.thread.IsValid();
}

void EndTimeLimit() {
    if (!s_limit.thread) return;
    SetEvent(s_limit.runEnded.Get());  // result ignored: an event of our own
    // The clock returns at once when woken; should it be ending the process
    // meanwhile, that wins anyway.
    WaitForSingleObject(s_limit.thread.Get(), INFINITE);
    s_limit.thread.Close();
    s_limit.runEnded.Close();
}

unsigned TimeLimitSeconds() { return s_limit.seconds; }
