// CFile: a file opened by path, owned by the object and closed when it goes.
// Unlike the framework's, opening never throws: Open reports failure and
// GetLastError() holds the reason.
#pragma once

#include <windows.h>

#include "framework/unique_handle.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        typeBinary = 0x8000,
    };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens an existing file. Folders are refused (ERROR_ACCESS_DENIED).
    bool Open(const char* path, UINT flags);
    // The same by the file's full UTF-16 name, which no code page limits.
    bool Open(const wchar_t* path, UINT flags);
    bool IsOpen() const { return m_file.IsValid(); }
    // Length in bytes, or -1 when it cannot be read.
    LONGLONG GetLength() const;
    // Reads up to count bytes, as many calls as it takes; returns the bytes read.
    UINT Read(void* buffer, UINT count);
    void Close();

private:
    // Keeps an opened handle, unless it failed or names a folder.
    bool Adopt(CUniqueHandle file);

    CUniqueHandle m_file;  // closed by Close or by the destructor
};
