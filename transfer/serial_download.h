// One serial download: the download-mode command frame at the user's speed,
// then the whole file by XMODEM-1K at 115200.
#pragma once

#include "progress/progress_messages.h"

// The fixed 47-byte frame that puts the device into download mode.
extern const unsigned char kDownloadModeFrame[47];

// Sends the frame, reads the file whole into memory, stages it and runs the
// XMODEM-1K sender. Returns the sender's result (0 success, negative failure)
// or a failure of its own when the file cannot be staged.
int DownloadImage(const char* path, ProgressThreadData* data);

// Releases the staged image (buffer and open file). Idempotent. DownloadImage
// calls it before it returns; the closing steps of a run call it again after
// the worker thread has ended, for a worker that was ended from outside.
void ReleaseStagedImage();
