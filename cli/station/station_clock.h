// The station's two clocks: the wall clock for the record, and the
// platform's steady one (SteadyMilliseconds) for durations and the pace of
// the display.
#pragma once

#include "cli/station/record_csv.h"
#include "transfer/transfer_platform.h"

LocalTime NowLocalTime();
