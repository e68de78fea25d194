#include "cli/station/station_interrupt.h"

#include <windows.h>

#include <atomic>

#include "progress/progress_thread.h"

namespace {

std::atomic<bool> s_interrupted{false};

BOOL WINAPI OnStationControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The operator will not wait: the units end with the station (their job).
    if (s_interrupted.exchange(true)) LeaveProcessNow();
    return TRUE;
}

}  // namespace

bool InstallStationInterrupt() { return SetConsoleCtrlHandler(OnStationControl, TRUE) != FALSE; }

bool StationInterrupted() { return s_interrupted; }
