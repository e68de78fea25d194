// The line kelcli rewrites in place on a console while a run goes on:
// percent, bytes sent, line throughput and time left.
#pragma once

#include <string>

struct ProgressSample {
    int percent;            // 0..100
    long long bytesDone;    // bytes the device has taken; -1 when not known (USB)
    long long bytesTotal;   // image size; -1 when not known
    unsigned long elapsedMs;  // since the transfer began
};

// For example " 42%  126976/300000 B  11.1 KB/s  남은 시간 0:15". Parts that
// cannot be known yet (no bytes, no time gone by) are left out, never guessed.
std::string FormatProgressLine(const ProgressSample& sample);
