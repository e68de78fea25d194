#include "download/serial_run.h"

#include "serial/serial_link.h"
#include "transfer/serial_download.h"

namespace {

const unsigned char kCan = 0x18;

}  // namespace

bool BeginSerialRun() { return OpenPort(0) == 0; }

void FinishSerialRun(IProgressRunner& progress) {
    // A worker still inside the link after a cancel lets go of the port at
    // once, so the runner's wait below ends early instead of ending it.
    SetPortAbort(true);
    // A worker that finished just as the user cancelled may be showing its
    // success box; like any worker still running after the delay it is ended,
    // and the box with it: the user has asked the run to stop.
    progress.Cleanup();
    // From here on this thread is the port's only user.
    ReleaseStagedImage();
    PortCancelPendingIo();
    SetPortAbort(false);
    for (int i = 0; i < 3; ++i) PortWrite(1, &kCan);  // always 0: nothing to check
    ClosePort();
}
