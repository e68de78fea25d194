#include "cli/interrupt_channel.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "cli/posix/console_host.h"

namespace {

// Blocks in read(2) for the whole run; the process ends with it still there,
// which is harmless: it holds nothing but the read.
void ListenForInterrupt() {
    char byte = 0;
    ssize_t read = 0;
    do read = ::read(STDIN_FILENO, &byte, 1);
    while (read < 0 && errno == EINTR);
    // Whatever the read gives (a byte, the end, an error), the station wants the run to stop.
    StopRunAsCtrlC();
}

}  // namespace

bool ListenForInterruptOnStdin() {
    try {
        std::thread(ListenForInterrupt).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
