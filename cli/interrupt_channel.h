// A unit run by a station has no console of its own: the station asks it to
// stop through its standard input, with one byte that names the request the
// station itself was given (cli/stop_request_byte.h); the end of the input
// (the station is gone) is one Ctrl+C. Either way the run ends with its
// closing steps.
#pragma once

// Starts the unit's listener; false when it could not be started.
bool ListenForInterruptOnStdin();
