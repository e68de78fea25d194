// kelcli's clock on Windows.
#include "cli/clock.h"

#include <windows.h>

#include <cstdio>

int FormatLocalTimeStamp(char* out, int size) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Returns 24 for a four-digit year, the terminating zero not counted.
    return snprintf(out, static_cast<size_t>(size), "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                    now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}
