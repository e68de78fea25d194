// How the runs of both front ends have their progress runner treat the
// worker: never ended from outside. A worker ended inside a call of the USB
// loader library can leave the library's own lock held, and USBLOADER_Stop
// then waits for ever; a serial worker ended inside CreateFileA or a file read
// can leave the port or the image file open for good. So after a cancel the
// runner waits for the worker to return, however long that takes, and the
// user's way out of a call that never returns is to end the process.
#pragma once

#include "download/progress_runner.h"
#include "serial/port_link.h"

// The serial worker lets go as soon as the user cancels: the link abort makes
// every wait on the line end at once, so the sender runs out its steps within
// milliseconds (only staging the file can take longer, bounded by its I/O).
inline void AbortSerialLinkForCancel() { SetPortAbort(true); }

inline void KeepSerialWorkerToItsEnd(IProgressRunner& runner) {
    runner.NeverEndWorkerFromOutside(AbortSerialLinkForCancel);
}

// The USB worker looks for a cancel between its library calls; a call under
// way cannot be hurried.
inline void KeepUsbWorkerToItsEnd(IProgressRunner& runner) { runner.NeverEndWorkerFromOutside(nullptr); }
