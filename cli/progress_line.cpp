/*
 * Builds the text from one sample and keeps no state between calls. Known byte counts give
 * throughput and time left; otherwise the percentage alone gives the time left.
 */
#include "cli/progress_line.h"

#include <cstdio>

namespace {

// Below this much time a rate says more about timer steps than the line.
const unsigned long kMinElapsedForRateMs = 500;

// A format that uses only `a` works too: surplus printf arguments are ignored.
std::string Printf(const char* format, double a, double b = 0) {
    char text[64];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// 3725 gives 1:02:05 and 125 gives 2:05.
std::string TimeLeft(long long seconds) {
    char text[64];
    if (seconds >= 3600)
        snprintf(text, sizeof text, "  남은 시간 %lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                 seconds % 60);
    else
        snprintf(text, sizeof text, "  남은 시간 %lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string FormatProgressLine(const ProgressSample& sample) {
    char head[16];
    snprintf(head, sizeof head, "%3d%%", sample.percent);
    std::string line = head;
    const double seconds = sample.elapsedMs / 1000.0;
    const bool timed = sample.elapsedMs >= kMinElapsedForRateMs;

    if (sample.bytesDone >= 0 && sample.bytesTotal >= 0) {
        char bytes[64];
        snprintf(bytes, sizeof bytes, "  %lld/%lld B", sample.bytesDone, sample.bytesTotal);
        line += bytes;
        // With zero bytes done the rate would be 0, and the time left divides by it.
        if (timed && sample.bytesDone > 0) {
            const double rate = sample.bytesDone / seconds;
            line += Printf("  %.1f KB/s", rate / 1000.0);
            const long long left = sample.bytesTotal - sample.bytesDone;
            // 50000 of 200000 bytes in 4 s is 12500 B/s, so 12 s remain; the 0.5 rounds to the
            // nearest second.
            line += TimeLeft(static_cast<long long>(left / rate + 0.5));
        }
        return line;
    }
    // Only a percentage (a USB run): time left from the pace of the percent.
    if (timed && sample.percent > 0 && sample.percent < 100) {
        const double perPercent = seconds / sample.percent;
        // 25% in 10 s is 0.4 s per percent, so 30 s remain.
        line += TimeLeft(static_cast<long long>(perPercent * (100 - sample.percent) + 0.5));
    }
    return line;
}
