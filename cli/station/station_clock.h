// The station's two clocks: the wall clock for the record, and the
// platform's steady one (SteadyMilliseconds) for durations and the pace of
// the display.
#pragma once

#include "cli/station/record_csv.h"
#include "transfer/transfer_platform.h"

LocalTime NowLocalTime();
// Milliseconds since 1970-01-01 UTC by the wall clock: a moment one process
// (a unit) can hand to another (its station) on the same computer.
long long UnixMilliseconds();
// That moment on the station's clock, with the UTC offset of then.
LocalTime LocalTimeAt(long long unixMs);
