#include "cli/interrupt_channel.h"

#include <system_error>
#include <thread>

#include "cli/run_stop.h"
#include "cli/stop_requests.h"

namespace {

// Blocks in the read for the whole run; the process ends with it still
// there, which is harmless: it holds nothing but the read.
void ListenForInterrupt() {
    AwaitStandardInput();
    // Whatever the read gave (a byte, the end, an error), the station wants the run to stop.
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
