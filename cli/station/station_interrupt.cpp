#include "cli/station/station_interrupt.h"

#include <atomic>

#include "cli/station/unit_process.h"
#include "cli/stop_requests.h"

namespace {

// The first request (as its number), or kNone; one value, since on Windows
// each request comes on a thread of its own.
const int kNone = -1;
std::atomic<int> s_first{kNone};

// Every request of the operator (Ctrl+C, SIGTERM, SIGHUP, closing the
// console, ...) stops the station as one Ctrl+C does; the first is passed
// on to the units, which name it.
void OnStationStopRequest(StopRequest request) {
    int none = kNone;
    if (s_first.compare_exchange_strong(none, static_cast<int>(request))) return;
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

bool StationInterrupted() { return s_first.load() != kNone; }

StopRequest StationStopRequest() {
    const int first = s_first.load();
    return first == kNone ? StopRequest::kInterrupt : static_cast<StopRequest>(first);
}

void RequestStationStop(StopRequest request) {
    int none = kNone;
    s_first.compare_exchange_strong(none, static_cast<int>(request));  // false: a stop was asked already, that one stands
}
