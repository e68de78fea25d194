// The one contract between a download and the front end that runs it: the
// workers (serial_worker.h, usb_worker.h) report their status, their
// progress and their outcome through it, and ask it whether to stop. kel's
// progress dialog (progress/progress_download_host.h) and kelcli's console
// host (cli/console_host.h, also a station's unit) each implement it once.
#pragma once

#include <string>

#include "download/progress_thread_data.h"

class IDownloadHost {
public:
    virtual ~IDownloadHost() = default;
    // The path of the image to send, as the run was started with; the same
    // for the whole run.
    virtual std::string ImagePath() const = 0;
    // The run's status, in the user's words ("다운로드", the first thing a
    // worker shows).
    virtual void ShowStatus(const char* text) = 0;
    // What the run is doing now, as it goes (download/run_status.h): the
    // wait for the device's start byte, block n of N, a resend, the wait for
    // the EOT's acknowledgement, the USB library's percentage. It changes as
    // often as every block: the dialog shows it in its status line, kelcli
    // on a console's progress line.
    virtual void ShowStep(const char* text) = 0;
    // How much of the image has been handed out, 0 to 100.
    virtual void ShowPercent(int percent) = 0;
    // The run's outcome: its text (the first line of the dialog's box), the
    // transfer's result code (0 for success) or the USB library's result,
    // and why a run failed, in words (empty for a success).
    virtual void ShowOutcome(bool success, const char* text, int result, const char* reason) = 0;
    // True once the user (or the system for the user) asked the run to stop:
    // reports then go nowhere and a failure is not shown.
    virtual bool StopAsked() const = 0;
};

// The worker's user parameter for a run on `host`, and the host a worker
// finds in its record: the one place the untyped parameter is converted.
inline void* WorkerParameterOf(IDownloadHost& host) { return &host; }
inline IDownloadHost& DownloadHostOf(const ProgressThreadData* data) {
    return *static_cast<IDownloadHost*>(data->pUserParam);
}
