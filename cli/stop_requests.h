// The platform's part of stopping kelcli: how the user's stop requests
// arrive, how the station's request reaches a unit, and the one way out that
// nothing can hold. What a request does is one source (cli/run_stop.cpp, and
// the station's cli/station/station_interrupt.cpp).
//   Windows: cli/win32/stop_requests_win32.cpp (the console's control handler)
//   POSIX:   cli/posix/stop_requests_posix.cpp (signals, taken by one thread)
#pragma once

// The stop requests, by what the user (or the system for the user) did.
enum class StopRequest {
    kInterrupt,   // Ctrl+C (SIGINT), or Ctrl+Break on Windows
    kTerminate,   // SIGTERM
    kHangUp,      // SIGHUP: the terminal went away
    kClose,       // Windows: the console window is being closed
    kLogOff,      // Windows: the user logs off
    kShutDown,    // Windows: the system shuts down
};
typedef void (*StopRequestFn)(StopRequest request);

// Calls `onRequest` for every stop request, on a thread that is not the main
// one. Call it before any other thread is started. False when the requests
// could not be taken (the system's default then ends the process).
//
// Where the system ends the process as soon as its request has been
// answered (Windows: closing the console, logging off, shutting down), the
// answer waits until RunEnded has been called, or until the time the system
// allows is nearly over, so that the run's closing steps are done.
bool TakeStopRequests(StopRequestFn onRequest);

// The run's closing steps are done and its exit status is `status`: a
// request that waits for them may let the process end with that status.
void RunEnded(int status);

// A reader gone from the other end of standard output or error never ends
// the process; the write only fails.
void KeepRunningWhenOutputCloses();

// Blocks until a byte arrives on standard input, or its end, or an error: a
// station's request to its unit. The byte, or -1 for the end or an error.
int AwaitStandardInput();

// Ends the process at once with exit status 1: nothing else of it runs (no
// destructors, no library's detach), so no stuck call can hold it.
[[noreturn]] void LeaveAtOnce();
