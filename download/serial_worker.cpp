#include "download/serial_worker.h"

#include "download/download_host.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "download/serial_run.h"
#include "transfer/serial_download.h"

bool SerialDownloadWorker(ProgressThreadData* data) {
    ReportProgressText(data, kStatusDownloading);
    CDownloadHost* host = static_cast<CDownloadHost*>(data->pUserParam);
    // A copy of its own: the path stays valid for the whole transfer.
    const CString path = host->GetImagePath();
    const int result = DownloadImage(path, data);
    if (result == 0) {
        // Shown even after a termination: the device did get the image.
        host->ShowOutcome(kTextSuccess, MB_OK, 0, "");
        return true;
    }
    // After a termination the user knows the run did not finish.
    // The facts come from this thread's own transfer, which has ended.
    if (!data->bTerminate)
        host->ShowOutcome(kTextFailure, MB_ICONERROR, result,
                          DescribeSerialFailure(result, SerialRunFactsCollector().Facts()).c_str());
    return false;
}
