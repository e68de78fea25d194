// The transfer's platform pieces on Windows: Sleep, the tick count, the
// framework's file and the system's page allocator.
#include "transfer/transfer_platform.h"

#include <windows.h>

#include <string>

#include "framework/afx_file.h"
#include "transfer/win32/image_name_win32.h"

namespace {

// The open image file belongs to the transfer, not to the worker's stack: a
// worker ended from outside leaves it here for the run's closing steps.
CFile s_imageFile;
// The code page of the image names the front end hands over; set once,
// before any run.
UINT s_imageNameCodePage = CP_ACP;

}  // namespace

void TransferPause(std::uint32_t ms) { Sleep(ms); }

unsigned long long SteadyMilliseconds() { return GetTickCount64(); }

void TakeImageNamesAsUtf8() { s_imageNameCodePage = CP_UTF8; }

// The name as the front end holds it, in UTF-16: the ANSI code page's
// conversion is the one CreateFileA makes, so the dialog opens what it
// always opened.
bool OpenImageFile(const char* path) {
    const int length = MultiByteToWideChar(s_imageNameCodePage, 0, path, -1, nullptr, 0);
    if (length <= 0) return false;  // the system's error tells why
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(s_imageNameCodePage, 0, path, -1, &wide[0], length) <= 0) return false;
    return s_imageFile.Open(wide.c_str(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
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
