// What the download workers need from whoever started the run: the main
// dialog in kel, the console front end in kelcli. The worker's
// ProgressThreadData::pUserParam points to one of these.
#pragma once

#include <windows.h>

#include "framework/afx_string.h"
#include "usb/usb_loader.h"

class CDownloadHost {
public:
    virtual ~CDownloadHost() = default;
    // The path of the image to send (in kel: the file box's text, read from the
    // worker thread and answered by the user-interface thread).
    virtual CString GetImagePath() = 0;
    // Shows the outcome of a run: a message box in kel (MB_OK or MB_ICONERROR),
    // a line on the console in kelcli. `result` is the transfer's result code
    // (0 for success), or for a USB run the library's result (1 for success),
    // for front ends that show it. `reason` says why a run failed, in words
    // (the next line of the box, of the console); empty for a success.
    virtual void ShowOutcome(const char* text, UINT style, int result, const char* reason) = 0;
    // The USB loader library and the instance of the current USB run (in kel:
    // the main dialog's own members).
    virtual CUsbLoader& UsbLoader() = 0;
};
