// The worker of a serial run on a POSIX system: carries out one serial
// download on the console host's worker thread and shows its outcome there,
// as the Windows serial worker of download/ does through its host.
#include <string>

#include "cli/worker_thread.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "progress/posix/progress_record.h"
#include "transfer/serial_download.h"

bool SerialDownloadWorker(ProgressThreadData* data) {
    ReportProgressText(data, kStatusDownloading);
    IWorkerHost* host = static_cast<IWorkerHost*>(data->pUserParam);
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
