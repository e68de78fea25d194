#include "cli/interrupt_channel.h"

#include <system_error>
#include <thread>

#include "cli/run_stop.h"
#include "cli/stop_request_byte.h"

namespace {

// Blocks in the read for the whole run; the process ends with it still
// there, which is harmless: it holds nothing but the read.
void ListenForInterrupt() {
    StopRunFor(StopRequestFromByte(AwaitStandardInput()));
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
