// Ctrl+C in a station: the first stops new units and asks every unit under
// way to stop the way one Ctrl+C stops kelcli (its closing steps are done);
// a second ends the station at once, and its units with it.
#pragma once

#include "cli/stop_requests.h"

// False when the handler could not be installed.
bool InstallStationInterrupt();
// True once Ctrl+C (or Ctrl+Break) has been pressed, or another request came.
bool StationInterrupted();
// The first request, once StationInterrupted() is true.
StopRequest StationStopRequest();
// A front end's own stop (a window's stop all, its close, a session end):
// what the first Ctrl+C does, however often it is asked; never the second's
// end at once.
void RequestStationStop(StopRequest request);
