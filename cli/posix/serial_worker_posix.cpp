#include "cli/posix/serial_worker_posix.h"

#include <string>

#include "cli/posix/console_host.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "transfer/serial_download.h"

bool SerialDownloadWorker(ProgressThreadData* data) {
    ReportProgressText(data, kStatusDownloading);
    CConsoleHost* host = static_cast<CConsoleHost*>(data->pUserParam);
    const std::string path = host->ImagePath();
    const int result = DownloadImage(path.c_str(), data);
    if (result == 0) {
        // Shown even after an interrupt: the device did get the image.
        host->ShowOutcome(true, kTextSuccess, 0, "");
        return true;
    }
    // After an interrupt the user knows the run did not finish. The facts
    // come from this thread's own transfer, which has ended.
    if (!data->bTerminate)
        host->ShowOutcome(false, kTextFailure, result,
                          DescribeSerialFailure(result, SerialRunFactsCollector().Facts()).c_str());
    return false;
}
