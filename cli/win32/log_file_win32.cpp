// kelcli's log file on Windows: a handle opened for appending only.
#include "cli/log_file.h"

#include <windows.h>

#include <string>

#include "framework/unique_handle.h"

struct CLogFile::Handle {
    CUniqueHandle file;
};

CLogFile::CLogFile() = default;
CLogFile::~CLogFile() = default;

bool CLogFile::Open(const char* path) {
    Close();
    // FILE_APPEND_DATA alone: every write goes to the end, also when another
    // run (a second station on the line) appends to the same log meanwhile.
    auto handle = std::make_unique<Handle>();
    handle->file.Reset(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle->file.IsValid()) return false;
    m_handle = std::move(handle);
    return true;
}

bool CLogFile::IsOpen() const { return m_handle != nullptr; }

bool CLogFile::AppendLine(const char* text, int length) {
    if (!m_handle || length < 0) return false;
    std::string line(text, static_cast<size_t>(length));
    line += "\r\n";
    DWORD written = 0;
    return WriteFile(m_handle->file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == static_cast<DWORD>(line.size());
}

void CLogFile::Close() { m_handle.reset(); }
