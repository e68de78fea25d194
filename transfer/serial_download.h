// One serial download: the download-mode command frame at the user's speed,
// then the whole file by XMODEM-1K at 115200.
#pragma once

// The record of the run's worker (download/progress_thread_data.h).
struct ProgressThreadData;

// The fixed 47-byte frame that puts the device into download mode.
extern const unsigned char kDownloadModeFrame[47];

// Failures of DownloadImage's own, when the file cannot be staged. The file
// is staged before the frame, so nothing has been sent then and the port
// stays at the user's speed. The sender's results (0, -1, -2, -4, -5) never
// take these values.
enum DownloadStagingResult {
    DOWNLOAD_OPEN_FAILED = -10,  // the path exists but cannot be opened (folder, locked)
    DOWNLOAD_TOO_LARGE = -11,    // 2 GiB or more: beyond the signed 32-bit image size
    DOWNLOAD_NO_MEMORY = -12,    // no buffer for the whole file
    DOWNLOAD_READ_FAILED = -13,  // its length or its whole content could not be read
    DOWNLOAD_EMPTY_FILE = -14,   // 0 bytes: a failed copy, not an image
    DOWNLOAD_INTERRUPTED = -15,  // the user cancelled while the file was read: nothing sent
    DOWNLOAD_IMAGE_REFUSED = -16,  // the staged bytes failed the run's check: nothing sent
};

// A check of the staged bytes, made after the file is read whole and before
// the frame goes out (kelcli's expected digest): false refuses them, and the
// device hears nothing. A check that accepts them may write into them what
// belongs to this run's copy alone (kelcli's serial number); the file is
// never changed. Called on the worker thread. Null (kel): no check.
using StagedImageCheck = bool (*)(unsigned char* image, int size);
void SetStagedImageCheck(StagedImageCheck check);

// Reads the file whole into memory and stages it; only then sends the frame
// and runs the XMODEM-1K sender. Returns the sender's result (0 success,
// negative failure) or a failure of its own when the file cannot be staged.
int DownloadImage(const char* path, ProgressThreadData* data);

// What the current run has done on the line, for its closing steps; read
// once the worker thread has ended. ForgetDownloadLine starts afresh: a run
// calls it before its worker starts, DownloadImage again at its beginning.
void ForgetDownloadLine();
// The download-mode frame was sent (or its write begun).
bool DownloadFrameSent();
// The transfer was cut by the link's abort while at 115200.
bool DownloadCutAtTransferSpeed();

// Releases the staged image (buffer and open file). Idempotent. DownloadImage
// calls it before it returns; the closing steps of a run call it again after
// the worker thread has ended, for a worker that was ended from outside.
void ReleaseStagedImage();

// For tests: makes the allocation of the image buffer fail.
void SetImageAllocationFails(bool fail);
