#include "cli/station/station_clock.h"

#include <ctime>

LocalTime NowLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // result ignored: CLOCK_REALTIME always exists
    tm local{};
    LocalTime time;
    if (localtime_r(&now.tv_sec, &local) == nullptr) return time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    time.millisecond = static_cast<int>(now.tv_nsec / 1000000L);
    time.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);  // seconds east of UTC
    return time;
}
