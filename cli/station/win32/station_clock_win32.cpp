#include "cli/station/station_clock.h"

#include <windows.h>

LocalTime NowLocalTime() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    TIME_ZONE_INFORMATION zone;
    const DWORD zoneKind = GetTimeZoneInformation(&zone);
    // The bias is UTC minus local time, in minutes; daylight time adds its own.
    LONG bias = zone.Bias;
    if (zoneKind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    else if (zoneKind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    else if (zoneKind == TIME_ZONE_ID_INVALID) bias = 0;
    LocalTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    time.millisecond = local.wMilliseconds;
    time.utcOffsetMinutes = -static_cast<int>(bias);
    return time;
}
