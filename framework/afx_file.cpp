/*
 * Opens existing files through the Win32 file calls and reads them in blocks. Both Open forms
 * translate the flag bits into access and share modes and hand the new handle to Adopt, which
 * alone stores it in m_file. Reads and length queries on a closed object give 0 and -1 instead of
 * failing harder.
 */
#include "framework/afx_file.h"

#include <utility>

namespace {

DWORD AccessFor(UINT flags) {
    switch (flags & 0x3) {
        case CFile::modeWrite: return GENERIC_WRITE;
        case CFile::modeReadWrite: return GENERIC_READ | GENERIC_WRITE;
        default: return GENERIC_READ;
    }
}

DWORD ShareFor(UINT flags) {
    // Flags 0x8020 masked with 0x70 give 0x20, so others may read but not write. With no share
    // bits set, both are allowed.
    switch (flags & 0x70) {
        case CFile::shareExclusive: return 0;
        case CFile::shareDenyWrite: return FILE_SHARE_READ;
        case CFile::shareDenyRead: return FILE_SHARE_WRITE;
        default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

}  // namespace

bool CFile::Open(const char* path, UINT flags) {
    // The old file goes first, so a failed open leaves the object closed, not on its former file.
    Close();
    return Adopt(CUniqueHandle(CreateFileA(path, AccessFor(flags), ShareFor(flags), nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool CFile::Open(const wchar_t* path, UINT flags) {
    Close();
    return Adopt(CUniqueHandle(CreateFileW(path, AccessFor(flags), ShareFor(flags), nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool CFile::Adopt(CUniqueHandle file) {
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    // If the query itself fails, the handle is kept: only a confirmed folder is refused.
    if (GetFileInformationByHandle(file.Get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.Close();  // before the error code is set: closing may change it
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    m_file = std::move(file);
    return true;
}

LONGLONG CFile::GetLength() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(m_file.Get(), &size)) return -1;
    return size.QuadPart;
}

UINT CFile::Read(void* buffer, UINT count) {
    UINT total = 0;
    BYTE* out = static_cast<BYTE*>(buffer);
    while (IsOpen() && total < count) {
        DWORD chunk = 0;
        // Zero bytes means end of file. An error ends the loop the same way, so a caller sees
        // either only as a count below the one asked for.
        if (!ReadFile(m_file.Get(), out + total, count - total, &chunk, nullptr) || chunk == 0) break;
        total += chunk;
    }
    return total;
}

void CFile::Close() { m_file.Close(); }
