// A run's id: a random 128-bit value as 32 lowercase hex digits, from the
// system's source of random numbers for keys (never a clock or a counter), so
// that the ids of units flashed on any number of stations never meet.
#pragma once

#include <string>

// False when the system's source gave nothing.
bool NewRunId(std::string& id);
