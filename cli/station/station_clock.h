// The station's two clocks: the wall clock for the record, a steady one for
// durations and the pace of the display.
#pragma once

#include "cli/station/record_csv.h"

LocalTime NowLocalTime();
// Milliseconds from an arbitrary start; never goes back.
unsigned long long SteadyMilliseconds();
