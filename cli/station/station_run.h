// A station run: one unit per listed port at once, or (automatic mode) one
// per port as it appears, until Ctrl+C. Each unit is kelcli's single
// download in a kelcli process of its own.
#pragma once

#include <string>

#include "cli/station/station_front.h"
#include "cli/station/station_options.h"

// On kelcli's console, Ctrl+C and the other stop requests taken.
// Exit status: 0 every unit passed, 1 one or more failed, 2 nothing could
// start (the image or the record).
int RunStation(const StationOptions& options);

// The same station shown by `front` (kelcli's console, kel's window), each
// unit a process of `unitProgram` (a kelcli; empty: this program). The
// caller takes the operator's stop requests (station_interrupt.h).
int RunStation(const StationOptions& options, IStationFront& front, const std::string& unitProgram);
