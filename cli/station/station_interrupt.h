// Ctrl+C in a station: the first stops new units and asks every unit under
// way to stop the way one Ctrl+C stops kelcli (its closing steps are done);
// a second ends the station at once, and its units with it.
#pragma once

// False when the handler could not be installed.
bool InstallStationInterrupt();
// True once Ctrl+C (or Ctrl+Break) has been pressed.
bool StationInterrupted();
