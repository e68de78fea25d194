// kelcli's stop requests on Windows (cli/stop_requests.h): the console's
// control handler, which the system calls on a thread of its own.
#include "cli/stop_requests.h"

#include <windows.h>

#include <atomic>

#include "progress/progress_thread.h"

namespace {

std::atomic<StopRequestFn> s_onRequest{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
    // Closing the console, logging off, shutting down: the default handling.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    const StopRequestFn onRequest = s_onRequest;
    if (onRequest) onRequest();
    return TRUE;
}

}  // namespace

bool TakeStopRequests(StopRequestFn onRequest) {
    s_onRequest = onRequest;
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA: nothing
// ends the process for it.
void KeepRunningWhenOutputCloses() {}

void AwaitStandardInput() {
    char byte = 0;
    DWORD read = 0;
    // Whatever the read gives (a byte, the end, an error), it is over.
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr);
}

void LeaveAtOnce() { LeaveProcessNow(); }
