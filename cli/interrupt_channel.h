// A unit run by a station has no console of its own: the station asks it to
// stop through its standard input. Anything arriving there, or the end of it
// (the station is gone), is one Ctrl+C: the run ends with its closing steps.
#pragma once

// Starts the listener; false when it could not be started.
bool ListenForInterruptOnStdin();
