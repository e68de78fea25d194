// The download's results, one table: each result code with its stable
// English key (kelcli's --json "reason_key", for scripts and test
// executives) and the Korean sentence both front ends show under the first
// line of a failure (the dialog's box, kelcli's words, the station's record).
// A sentence that depends on what the device did is worded from the run's
// facts (failure_reasons.h).
#pragma once

#include <climits>

// The result of a run that never came to one (stopped, refused before the
// transfer, its unit gone): no real result equals it, neither the
// transfer's (0 and below) nor the USB library's (1 and up).
inline constexpr int kNoDownloadResult = INT_MIN;

struct DownloadResultWords {
    int code;
    const char* key;
    // The sentence, or null where it is worded from the run's facts
    // (DescribeSerialFailure).
    const char* sentence;
};

// The row of `code`, or null for a code the table does not know.
const DownloadResultWords* FindDownloadResult(int code);
// The key of `code`: "success" for 0, "failure" for a code the table does
// not know.
const char* DownloadResultKey(int code);
