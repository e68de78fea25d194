// How a station passes the stop request it was given (Ctrl+C, SIGTERM, ...)
// on to its units: one byte on the unit's standard input. A newline, as an
// operator typing at a unit would send, and any byte not known here, is
// Ctrl+C.
#pragma once

#include "cli/stop_requests.h"

// The byte the station sends for `request`.
char StopRequestByte(StopRequest request);
// The request a byte read by the unit stands for (`byte` -1: the input
// ended, which is Ctrl+C too).
StopRequest StopRequestFromByte(int byte);
