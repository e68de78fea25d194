// kelcli's clock on a POSIX system.
#include "cli/clock.h"

#include <cstdio>
#include <ctime>

int FormatLocalTimeStamp(char* out, int size) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    if (localtime_r(&now.tv_sec, &local) == nullptr) return snprintf(out, static_cast<size_t>(size), "? ");
    // The count returned is of the whole stamp, even when `size` cut it short; milliseconds
    // truncate, so 999999999 ns gives .999, never a fourth digit.
    return snprintf(out, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d:%02d.%03ld ",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec, now.tv_nsec / 1000000L);
}
