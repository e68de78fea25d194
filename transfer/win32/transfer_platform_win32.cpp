// The transfer's platform pieces on Windows: Sleep, the progress dialog's
// message, the framework's file and the system's page allocator.
#include "transfer/transfer_platform.h"

#include <windows.h>

#include "framework/afx_file.h"
#include "progress/progress_messages.h"

namespace {

// The open image file belongs to the transfer, not to the worker's stack: a
// worker ended from outside leaves it here for the run's closing steps.
CFile s_imageFile;

}  // namespace

void TransferPause(std::uint32_t ms) { Sleep(ms); }

std::uint32_t TransferTickMs() { return GetTickCount(); }

void ReportTransferPercent(ProgressThreadData* progress, int percent) {
    ReportProgressPos(progress, percent);
}

bool OpenImageFile(const char* path) {
    return s_imageFile.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
}

long long ImageFileLength() { return s_imageFile.GetLength(); }

bool ReadImageFile(unsigned char* buffer, int size) {
    return s_imageFile.Read(buffer, static_cast<UINT>(size)) == static_cast<UINT>(size);
}

void CloseImageFile() { s_imageFile.Close(); }

// The image buffer comes straight from the system's page allocator rather
// than the C heap: it may be large, and releasing it never depends on the
// heap's lock, which a worker ended from outside might have been holding.
unsigned char* AllocateImageBuffer(int size) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void FreeImageBuffer(unsigned char* buffer) {
    // Not examined: a buffer from VirtualAlloc is released whole, and there
    // is nothing to do about a failure but drop the pointer.
    if (buffer) VirtualFree(buffer, 0, MEM_RELEASE);
}
