#include "download/serial_worker.h"

#include <string>

#include "download/download_host.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "transfer/serial_download.h"

namespace {

// The host the transfer shows its percentage on, for the length of a scope.
class ShowRunOn {
public:
    explicit ShowRunOn(IDownloadHost& host) { ShowSerialRunOn(&host); }
    ~ShowRunOn() { ShowSerialRunOn(nullptr); }
    ShowRunOn(const ShowRunOn&) = delete;
    ShowRunOn& operator=(const ShowRunOn&) = delete;
};

}  // namespace

bool SerialDownloadWorker(ProgressThreadData* data) {
    IDownloadHost& host = DownloadHostOf(data);
    host.ShowStatus(kStatusDownloading);
    // A copy of its own: the path stays valid for the whole transfer.
    const std::string path = host.ImagePath();
    int result = 0;
    {
        ShowRunOn showing(host);
        result = DownloadImage(path.c_str(), data);
    }
    if (result == 0) {
        // Shown even after a termination: the device did get the image.
        host.ShowOutcome(true, kTextSuccess, 0, "");
        return true;
    }
    // After a termination the user knows the run did not finish.
    // The facts come from this thread's own transfer, which has ended.
    if (!host.StopAsked())
        host.ShowOutcome(false, kTextFailure, result,
                         DescribeSerialFailure(result, SerialRunFactsCollector().Facts()).c_str());
    return false;
}
