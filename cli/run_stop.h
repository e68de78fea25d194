// How a kelcli run is stopped from outside its worker: a stop request from
// the user (Ctrl+C), or the time limit of --timeout. The first stop asks the
// running host to end its run, as the dialog's cancel button does; a second
// request, or the time limit running out a second time, ends the process at
// once with exit status 1 (the way out of a call that never returns). One
// source for every platform; the requests themselves arrive through the
// platform's cli/stop_requests.h.
#pragma once

#include "cli/log_lines.h"
#include "cli/run_stop_cause.h"
#include "cli/stop_requests.h"

class CConsoleHost;

// Takes the user's stop requests for the whole process; call it before any
// other thread is started. False when that could not be arranged (the
// system's default then ends the process).
bool InstallConsoleInterrupt();

// What the user's `request` does, for one that comes another way (a station
// passes its own on to its unit through the unit's standard input); any
// thread. Every stop request of the user (Ctrl+C, SIGTERM, SIGHUP, closing
// the console, ...) stops the run the same way, and is named in the log and
// in the reason the run gives.
void StopRunFor(StopRequest request);

// Why the run was stopped, or kNone; any thread.
RunStopCause RunStopCauseNow();
// The request that stopped the run, when RunStopCauseNow() is kUser.
StopRequest RunStopRequestNow();
inline bool RunStopAsked() { return RunStopCauseNow() != RunStopCause::kNone; }

// The host whose run is on, which a stop asks to end; null when none runs.
// Returns true when a stop had been asked already (the host then stops its
// run itself). Clear it before the host goes.
bool SetRunStopTarget(CConsoleHost* host);
void ClearRunStopTarget(CConsoleHost* host);

// Stops are noted in `log` as they happen (null: no longer). Clear it before
// the log is finished.
void NoteRunStopsIn(ILogLines* log);

// Starts the clock of the whole run: after `seconds` the run is stopped as by
// Ctrl+C, and after twice that the process ends at once. False when the clock
// could not be started. EndTimeLimit stops the clock; call it once the run's
// closing steps are done.
bool StartTimeLimit(unsigned seconds);
void EndTimeLimit();
// The limit given to StartTimeLimit, in seconds; 0 when none.
unsigned TimeLimitSeconds();
