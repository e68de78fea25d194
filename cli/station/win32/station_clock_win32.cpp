#include "cli/station/station_clock.h"

#include <windows.h>

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
const long long kUnixEpochIn100Ns = 116444736000000000LL;

long long Hundreds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<long long>(value.QuadPart);
}

}  // namespace

long long UnixMilliseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (Hundreds(now) - kUnixEpochIn100Ns) / 10000;
}

LocalTime LocalTimeAt(long long unixMs) {
    ULARGE_INTEGER value;
    value.QuadPart = static_cast<unsigned long long>(unixMs * 10000 + kUnixEpochIn100Ns);
    FILETIME utcFile;
    utcFile.dwLowDateTime = value.LowPart;
    utcFile.dwHighDateTime = value.HighPart;
    SYSTEMTIME utc, local;
    FILETIME localFile;
    LocalTime time;
    // The zone's rule of that moment (daylight time or not) gives its offset.
    if (!FileTimeToSystemTime(&utcFile, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localFile))
        return time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    time.second = local.wSecond;
    time.millisecond = local.wMilliseconds;
    time.utcOffsetMinutes = static_cast<int>((Hundreds(localFile) - Hundreds(utcFile)) / (10000LL * 1000 * 60));
    return time;
}

LocalTime NowLocalTime() { return LocalTimeAt(UnixMilliseconds()); }
