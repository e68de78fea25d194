#include "transfer/serial_download.h"

#include <atomic>
#include <climits>

#include "serial/port_link.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_platform.h"
#include "transfer/xmodem_sender.h"

const unsigned char kDownloadModeFrame[47] = {
    0x02,                                                                    // STX
    '0', '0', '4', '7',                                                      // length of the frame
    'K', '7', '0', '0',
    0x1C,                                                                    // FS
    '2', '0', '1', '6', '0', '8', '0', '1', '1', '3', '2', '4', '3', '5',
    0x1C,
    '9', '9', '9', '9', '9', '9', '0', '0',
    0x1C,
    '-', '1',
    0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,                                      // six empty fields
    0x03,                                                                    // ETX
    '0', 'C', '4', '9',                                                      // CRC of bytes 0..42
};

namespace {

std::atomic<bool> s_failAllocation{false};

// Set by the worker thread just before the frame goes out; read by the
// closing steps of the run once the worker has ended.
std::atomic<bool> s_frameSent{false};

std::atomic<StagedImageCheck> s_stagedImageCheck{nullptr};

unsigned char* AllocateImage(int size) {
    if (s_failAllocation) return nullptr;
    return AllocateImageBuffer(size);
}

// Opens the file and reads it whole into g_pImage. 0 when staged.
int StageImage(const char* path) {
    // Held open, and kept from writers where the system allows it, until the
    // image is released.
    if (!OpenImageFile(path)) return DOWNLOAD_OPEN_FAILED;
    const long long length = ImageFileLength();
    if (length < 0) return DOWNLOAD_READ_FAILED;
    if (length > INT_MAX) return DOWNLOAD_TOO_LARGE;
    // An empty file is a copy that went wrong, not an image: sending it would
    // leave the device with nothing while the run reports success.
    if (length == 0) return DOWNLOAD_EMPTY_FILE;
    const int size = static_cast<int>(length);
    g_pImage = AllocateImage(size);
    if (!g_pImage) return DOWNLOAD_NO_MEMORY;
    g_nImageSize = size;
    g_nImagePos = 0;
    if (!ReadImageFile(g_pImage, size)) return DOWNLOAD_READ_FAILED;
    return 0;
}

}  // namespace

int DownloadImage(const char* path, ProgressThreadData* data) {
    ReleaseStagedImage();  // nothing of an earlier run may be taken for this one
    ForgetDownloadLine();
    // The image is in memory before the device hears anything: a file that
    // cannot be sent must not leave the device in download mode, waiting.
    const int staged = StageImage(path);
    if (staged != 0) {
        ReleaseStagedImage();
        NotifyTransferEvent(TransferEventKind::kStagingFailed, staged);
        return staged;
    }
    // The user cancelled while the file was being read: the device has heard
    // nothing, and it stays that way.
    if (PortAbortIsSet()) {
        ReleaseStagedImage();
        return DOWNLOAD_INTERRUPTED;
    }
    NotifyTransferEvent(TransferEventKind::kImageStaged, g_nImageSize);
    const StagedImageCheck check = s_stagedImageCheck;
    if (check != nullptr && !check(g_pImage, g_nImageSize)) {
        ReleaseStagedImage();
        NotifyTransferEvent(TransferEventKind::kStagingFailed, DOWNLOAD_IMAGE_REFUSED);
        return DOWNLOAD_IMAGE_REFUSED;
    }
    s_frameSent = true;  // before the write: a write cut short may still have reached the line
    // Always 0; a frame that did not go out shows as a device that never starts.
    PortWrite(sizeof kDownloadModeFrame, kDownloadModeFrame);
    if (!PortLastWriteRefused())
        NotifyTransferEvent(TransferEventKind::kFrameSent, static_cast<int>(sizeof kDownloadModeFrame));
    g_pProgress = data;
    const int result = XmodemSendImage();
    ReleaseStagedImage();
    return result;
}

void ReleaseStagedImage() {
    g_pProgress = nullptr;
    g_nImageSize = 0;
    g_nImagePos = 0;
    FreeImageBuffer(g_pImage);
    g_pImage = nullptr;
    CloseImageFile();
}

void ForgetDownloadLine() {
    s_frameSent = false;
    ForgetXmodemCut();
}

bool DownloadFrameSent() { return s_frameSent; }

bool DownloadCutAtTransferSpeed() { return XmodemCutAtTransferSpeed(); }

void SetStagedImageCheck(StagedImageCheck check) { s_stagedImageCheck = check; }

void SetImageAllocationFails(bool fail) { s_failAllocation = fail; }
