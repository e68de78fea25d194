// The clock of the Linux kelcli's progress line and run log.
#pragma once

#include <cstdint>

// Milliseconds of a steady clock; wraps after 49 days, so only differences
// (unsigned) mean anything.
std::uint32_t TickCountMs();

// The local date and time to the millisecond, "2026-12-16 06:05:38.123 "
// (with the trailing space), into `out`; returns its length.
int FormatLocalTimeStamp(char* out, int size);
