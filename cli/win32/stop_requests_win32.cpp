// kelcli's stop requests on Windows (cli/stop_requests.h): the console's
// control handler, which the system calls on a thread of its own.
#include "cli/stop_requests.h"

#include <windows.h>

#include <atomic>

#include "progress/progress_thread.h"

namespace {

// Windows ends a process about 5 s after it was told that its console is
// closing (log-off and shut-down allow at least as long): the answer comes
// a little before, run's closing steps done or not.
const DWORD kClosingBoundMs = 4500;

std::atomic<StopRequestFn> s_onRequest{nullptr};
// Set by RunEnded; made before the handler is installed and never closed (a
// handler may wait on it until the process ends).
HANDLE s_runEnded = nullptr;
std::atomic<int> s_exitStatus{1};

bool EndsTheProcess(DWORD type) {
    return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

StopRequest RequestOf(DWORD type) {
    switch (type) {
        case CTRL_CLOSE_EVENT: return StopRequest::kClose;
        case CTRL_LOGOFF_EVENT: return StopRequest::kLogOff;
        case CTRL_SHUTDOWN_EVENT: return StopRequest::kShutDown;
        default: return StopRequest::kInterrupt;  // Ctrl+C, Ctrl+Break
    }
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    const StopRequestFn onRequest = s_onRequest;
    if (onRequest == nullptr) return FALSE;  // the default handling
    onRequest(RequestOf(type));
    if (!EndsTheProcess(type)) return TRUE;
    // The system ends the process once this returns: not before the run's
    // closing steps, and then with the run's own status.
    if (WaitForSingleObject(s_runEnded, kClosingBoundMs) == WAIT_OBJECT_0)
        ExitProcess(static_cast<UINT>(s_exitStatus.load()));
    return TRUE;
}

}  // namespace

bool TakeStopRequests(StopRequestFn onRequest) {
    if (s_runEnded == nullptr) s_runEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (s_runEnded == nullptr) return false;
    s_onRequest = onRequest;
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

void RunEnded(int status) {
    s_exitStatus = status;
    if (s_runEnded) SetEvent(s_runEnded);  // result ignored: an event of our own
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA: nothing
// ends the process for it.
void KeepRunningWhenOutputCloses() {}

int AwaitStandardInput() {
    unsigned char byte = 0;
    DWORD read = 0;
    const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr);
    return ok && read == 1 ? byte : -1;
}

void LeaveAtOnce() { LeaveProcessNow(); }
