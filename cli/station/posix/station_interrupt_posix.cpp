#include "cli/station/station_interrupt.h"

#include <atomic>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/station/posix/unit_process_posix.h"

namespace {

std::atomic<bool> s_interrupted{false};

void* WaitForInterrupts(void*) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (!s_interrupted.exchange(true)) continue;
        // The operator will not wait: the units go with the station.
        EndUnitProcessesNow();
        _exit(1);
    }
    return nullptr;
}

}  // namespace

bool InstallStationInterrupt() {
    // A unit that has ended closes its input: the station's interrupt to it
    // then fails with EPIPE instead of ending the station. The units inherit
    // this, so a station that has gone never ends a unit by a write.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    // Blocked here and in every thread started from now on: one thread of
    // its own takes it.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, WaitForInterrupts, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // back to the default: Ctrl+C ends the station
        return false;
    }
    pthread_detach(waiter);  // lives as long as the process
    return true;
}

bool StationInterrupted() { return s_interrupted; }
