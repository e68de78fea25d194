// The worker of a serial run: carries out one serial download on the
// runner's worker thread and shows its outcome through the run's host.
#pragma once

#include "progress/progress_messages.h"

// data->pUserParam is the run's CDownloadHost. Returns true for success.
bool SerialDownloadWorker(ProgressThreadData* data);
