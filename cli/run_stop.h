// How a kelcli run is stopped from outside its worker: Ctrl+C (or
// Ctrl+Break) from the user, or the time limit of --timeout. The first stop
// asks the running host to terminate its run, as the dialog's cancel button
// does; a second Ctrl+C, or the time limit running out a second time, ends
// the process at once with exit code 1 (the way out of a call that never
// returns).
#pragma once

#include <windows.h>

#include "cli/run_stop_cause.h"

class CRunLog;


// Takes Ctrl+C and Ctrl+Break for the whole process. False when the handler
// could not be installed (Ctrl+C then ends the process the default way).
bool InstallConsoleInterrupt();

// What one Ctrl+C does, for a stop that comes another way (a station asks
// its unit through the unit's standard input); any thread.
void StopRunAsCtrlC();

// Why the run was stopped, or kNone; any thread.
RunStopCause RunStopCauseNow();
inline bool RunStopAsked() { return RunStopCauseNow() != RunStopCause::kNone; }

// The window of the running host, which takes WM_RUN_STOP when a stop is
// asked; null when no host runs. Returns true when a stop had been asked
// already (the host then stops its run itself).
const UINT WM_RUN_STOP = WM_APP + 1;
bool SetRunStopTarget(HWND host);
void ClearRunStopTarget(HWND host);

// Stops are noted in `log` as they happen (null: no longer). Clear it before
// the log is finished.
void NoteRunStopsIn(CRunLog* log);

// Starts the clock of the whole run: after `seconds` the run is stopped as by
// Ctrl+C, and after twice that the process ends at once. False when the clock
// could not be started. EndTimeLimit stops the clock; call it once the run's
// closing steps are done.
bool StartTimeLimit(unsigned seconds);
void EndTimeLimit();
// The limit given to StartTimeLimit, in seconds; 0 when none.
unsigned TimeLimitSeconds();
