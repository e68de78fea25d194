// kelcli's stop requests on a POSIX system (cli/stop_requests.h): SIGINT,
// SIGTERM and SIGHUP are blocked in every thread and taken by one thread of
// its own with sigwait, so they never interrupt the worker's calls and never
// end the process before its closing steps.
#include "cli/stop_requests.h"

#include <cerrno>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

StopRequestFn s_onRequest = nullptr;  // set before the waiting thread starts, never changed

sigset_t RequestSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

StopRequest RequestOf(int signal) {
    switch (signal) {
        case SIGTERM: return StopRequest::kTerminate;
        case SIGHUP: return StopRequest::kHangUp;
        default: return StopRequest::kInterrupt;
    }
}

void* WaitForRequests(void*) {
    const sigset_t set = RequestSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        s_onRequest(RequestOf(signal));
    }
    return nullptr;
}

}  // namespace

bool TakeStopRequests(StopRequestFn onRequest) {
    s_onRequest = onRequest;
    const sigset_t set = RequestSignals();
    // Blocked here and in every thread started from now on: the signals only
    // reach the waiting thread.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    pthread_t waiter;
    if (pthread_create(&waiter, nullptr, WaitForRequests, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // back to the default: the signals end kelcli
        return false;
    }
    pthread_detach(waiter);  // lives as long as the process
    return true;
}

// The process ends by returning from main: nothing waits for it here.
void RunEnded(int /*status*/) {}

void KeepRunningWhenOutputCloses() {
    signal(SIGPIPE, SIG_IGN);  // result ignored: SIGPIPE can always be ignored
}

int AwaitStandardInput() {
    unsigned char byte = 0;
    ssize_t read = 0;
    do read = ::read(STDIN_FILENO, &byte, 1);
    while (read < 0 && errno == EINTR);
    return read == 1 ? byte : -1;
}

void LeaveAtOnce() { _exit(1); }
