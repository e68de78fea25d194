#include "cli/station/station_clock.h"

#include <ctime>

long long UnixMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // result ignored: CLOCK_REALTIME always exists
    return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000L;
}

LocalTime LocalTimeAt(long long unixMs) {
    const time_t seconds = static_cast<time_t>(unixMs / 1000);
    tm local{};
    LocalTime time;
    if (localtime_r(&seconds, &local) == nullptr) return time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.millisecond = static_cast<int>(unixMs % 1000);
    time.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);  // seconds east of UTC
    return time;
}

LocalTime NowLocalTime() { return LocalTimeAt(UnixMilliseconds()); }
