#include "cli/station/station_interrupt.h"

#include <atomic>

#include "cli/station/unit_process.h"
#include "cli/stop_requests.h"

namespace {

std::atomic<bool> s_interrupted{false};

// Every request of the operator (Ctrl+C, SIGTERM, SIGHUP, closing the
// console, ...) is one Ctrl+C.
void OnStationStopRequest(StopRequest) {
    if (!s_interrupted.exchange(true)) return;
    // The operator will not wait: the units go with the station.
    EndUnitProcessesNow();
    LeaveAtOnce();
}

}  // namespace

bool InstallStationInterrupt() {
    // A unit that has ended closes its input: the station's interrupt to it
    // then fails instead of ending the station.
    KeepRunningWhenOutputCloses();
    return TakeStopRequests(OnStationStopRequest);
}

bool StationInterrupted() { return s_interrupted; }
