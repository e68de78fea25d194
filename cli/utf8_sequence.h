// Where text that should be UTF-8 (a name from the system, a reason) may
// hold other bytes: the one test of a well-formed sequence that the record
// and the JSON lines both escape by.
#pragma once

#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence that begins at `at` (its
// bytes all there, no overlong form, no surrogate, nothing beyond U+10FFFF),
// or 0 when none begins there.
size_t Utf8SequenceAt(const std::string& text, size_t at);
