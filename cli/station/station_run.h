// A station run: one unit per listed port at once, or (automatic mode) one
// per port as it appears, until Ctrl+C. Each unit is kelcli's single
// download in a kelcli process of its own.
#pragma once

#include "cli/station/station_options.h"

// Exit status: 0 every unit passed, 1 one or more failed, 2 nothing could
// start (the image or the record).
int RunStation(const StationOptions& options);
