// kelcli's stop requests on a POSIX system (cli/stop_requests.h): SIGINT is
// blocked in every thread and taken by one thread of its own with sigwait,
// so it never interrupts the worker's calls.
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
    return set;
}

void* WaitForRequests(void*) {
    const sigset_t set = RequestSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        s_onRequest();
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
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // back to the default: Ctrl+C ends kelcli
        return false;
    }
    pthread_detach(waiter);  // lives as long as the process
    return true;
}

void KeepRunningWhenOutputCloses() {
    signal(SIGPIPE, SIG_IGN);  // result ignored: SIGPIPE can always be ignored
}

void AwaitStandardInput() {
    char byte = 0;
    ssize_t read = 0;
    do read = ::read(STDIN_FILENO, &byte, 1);
    while (read < 0 && errno == EINTR);
    // Whatever the read gives (a byte, the end, an error), it is over.
}

void LeaveAtOnce() { _exit(1); }
