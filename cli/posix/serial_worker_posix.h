// The worker of a serial run on a POSIX system: carries out one serial
// download on the console host's worker thread and shows its outcome there,
// as the Windows serial worker does through its host.
#pragma once

#include "progress/posix/progress_record.h"

// data->pUserParam is the run's CConsoleHost. Returns true for success.
bool SerialDownloadWorker(ProgressThreadData* data);
