// The record's file on Windows: one handle for reading and writing, shared
// with other stations, and LockFileEx on the whole file.
#include "cli/station/record_storage.h"

#include <windows.h>

#include "cli/win32/wide_names_win32.h"
#include "framework/unique_handle.h"

struct CRecordStorage::Impl {
    CUniqueHandle file;
    OVERLAPPED lockOffset = {};  // offset 0: the lock begins at the file's start
    bool locked = false;
};

CRecordStorage::CRecordStorage() : m_impl(new Impl) {}
CRecordStorage::~CRecordStorage() {
    if (m_impl->locked) Unlock();
}

bool CRecordStorage::Open(const std::string& path) {
    m_impl->file.Reset(CreateFileW(WideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_impl->file.IsValid() && GetFileType(m_impl->file.Get()) == FILE_TYPE_DISK;
}

bool CRecordStorage::Lock() {
    if (!m_impl->file.IsValid()) return false;
    m_impl->lockOffset = OVERLAPPED{};
    m_impl->locked = LockFileEx(m_impl->file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                                &m_impl->lockOffset) != FALSE;
    return m_impl->locked;
}

void CRecordStorage::Unlock() {
    // Result ignored: closing the file lets the lock go anyway.
    if (m_impl->locked) UnlockFileEx(m_impl->file.Get(), 0, MAXDWORD, MAXDWORD, &m_impl->lockOffset);
    m_impl->locked = false;
}

bool CRecordStorage::Size(long long& size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(m_impl->file.Get(), &length)) return false;
    size = length.QuadPart;
    return true;
}

bool CRecordStorage::ReadAt(long long offset, size_t length, std::string& bytes) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(m_impl->file.Get(), position, nullptr, FILE_BEGIN)) return false;
    bytes.assign(length, '\0');
    DWORD read = 0;
    if (!ReadFile(m_impl->file.Get(), &bytes[0], static_cast<DWORD>(length), &read, nullptr)) return false;
    bytes.resize(read);
    return true;
}

bool CRecordStorage::AppendAtEnd(const std::string& bytes, size_t& written) {
    written = 0;
    const LARGE_INTEGER zero = {};
    // The end is found under the lock: another station's line may have grown
    // the file since this one last wrote.
    if (!SetFilePointerEx(m_impl->file.Get(), zero, nullptr, FILE_END)) return false;
    DWORD done = 0;
    const BOOL ok = WriteFile(m_impl->file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    written = done;
    return ok != FALSE && done == bytes.size();
}

bool CRecordStorage::TruncateTo(long long size) {
    LARGE_INTEGER position;
    position.QuadPart = size;
    return SetFilePointerEx(m_impl->file.Get(), position, nullptr, FILE_BEGIN) &&
           SetEndOfFile(m_impl->file.Get());
}

bool CRecordStorage::Flush() { return FlushFileBuffers(m_impl->file.Get()) != FALSE; }
