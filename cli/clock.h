// The clock of kelcli's progress line and run log, each platform's own
// (cli/win32/clock_win32.cpp, cli/posix/clock_posix.cpp).
#pragma once

#include <cstdint>

// Milliseconds of a steady clock; wraps after 49 days, so only differences
// (unsigned) mean anything.
std::uint32_t TickCountMs();

// The local date and time to the millisecond, "2026-12-16 06:05:38.123 "
// (with the trailing space), into `out`; returns its length.
int FormatLocalTimeStamp(char* out, int size);
