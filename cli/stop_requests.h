// The platform's part of stopping kelcli: how the user's stop requests
// arrive, how the station's request reaches a unit, and the one way out that
// nothing can hold. What a request does is one source (cli/run_stop.cpp, and
// the station's cli/station/station_interrupt.cpp).
//   Windows: cli/win32/stop_requests_win32.cpp (the console's control handler)
//   POSIX:   cli/posix/stop_requests_posix.cpp (signals, taken by one thread)
#pragma once

typedef void (*StopRequestFn)();

// Calls `onRequest` for every stop request the user makes from the console
// (Ctrl+C; Ctrl+Break on Windows), on a thread that is not the main one.
// Call it before any other thread is started. False when the requests could
// not be taken (the system's default then ends the process).
bool TakeStopRequests(StopRequestFn onRequest);

// A reader gone from the other end of standard output or error never ends
// the process; the write only fails.
void KeepRunningWhenOutputCloses();

// Blocks until a byte arrives on standard input, or its end, or an error: a
// station's request to its unit.
void AwaitStandardInput();

// Ends the process at once with exit status 1: nothing else of it runs (no
// destructors, no library's detach), so no stuck call can hold it.
[[noreturn]] void LeaveAtOnce();
