// The worker of a serial run, the same for kel and kelcli on every platform:
// carries out one serial download on the runner's worker thread and shows
// its status, percentage and outcome through the run's download host.
#pragma once

#include "download/progress_thread_data.h"

// data->pUserParam is the run's IDownloadHost (WorkerParameterOf). Returns
// true for success.
bool SerialDownloadWorker(ProgressThreadData* data);
