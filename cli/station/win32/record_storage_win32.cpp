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
    bool created = false;
    DWORD lastError = 0;
    // Keeps the error of the step that failed; returns false for the caller.
    bool Failed() {
        lastError = GetLastError();
        return false;
    }
};

namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    DWORD attributes = 0;
};

bool IdentityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    identity.attributes = info.dwFileAttributes;
    return true;
}

}  // namespace

CRecordStorage::CRecordStorage() : m_impl(new Impl) {}
CRecordStorage::~CRecordStorage() {
    if (m_impl->locked) Unlock();
}

bool CRecordStorage::Open(const std::string& path) {
    // A reparse point (a symbolic link, a junction) is opened as itself and
    // refused below: its target is never written to.
    m_impl->file.Reset(CreateFileW(WideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!m_impl->file.IsValid()) return m_impl->Failed();
    m_impl->created = GetLastError() != ERROR_ALREADY_EXISTS;
    FileIdentity identity;
    if (GetFileType(m_impl->file.Get()) != FILE_TYPE_DISK || !IdentityOf(m_impl->file.Get(), identity) ||
        (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        m_impl->file.Close();
        m_impl->lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    return true;
}

bool CRecordStorage::Created() const { return m_impl->created; }

unsigned long CRecordStorage::LastError() const { return m_impl->lastError; }

bool CRecordStorage::LastErrorMeansFull() const {
    return m_impl->lastError == ERROR_DISK_FULL || m_impl->lastError == ERROR_HANDLE_DISK_FULL ||
           m_impl->lastError == ERROR_NOT_ENOUGH_QUOTA || m_impl->lastError == ERROR_FILE_TOO_LARGE;
}

bool CRecordStorage::IsStillAt(const std::string& path) {
    // Attributes only, every sharing mode: other stations' handles are not
    // disturbed; a reparse point in the file's place is another file.
    CUniqueHandle named(CreateFileW(WideName(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!named) return m_impl->Failed();
    FileIdentity held, found;
    if (!IdentityOf(m_impl->file.Get(), held) || !IdentityOf(named.Get(), found)) return m_impl->Failed();
    return held.volume == found.volume && held.indexHigh == found.indexHigh && held.indexLow == found.indexLow;
}

void CRecordStorage::RemoveFrom(const std::string& path) {
    const bool ours = m_impl->file.IsValid() && IsStillAt(path);
    if (m_impl->locked) Unlock();
    m_impl->file.Close();
    if (ours) DeleteFileW(WideName(path).c_str());  // result ignored: an empty file left behind costs nothing but its name
}

bool CRecordStorage::Lock() {
    if (!m_impl->file.IsValid()) return false;
    m_impl->lockOffset = OVERLAPPED{};
    m_impl->locked = LockFileEx(m_impl->file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                                &m_impl->lockOffset) != FALSE;
    return m_impl->locked || m_impl->Failed();
}

void CRecordStorage::Unlock() {
    // Result ignored: closing the file lets the lock go anyway.
    if (m_impl->locked) UnlockFileEx(m_impl->file.Get(), 0, MAXDWORD, MAXDWORD, &m_impl->lockOffset);
    m_impl->locked = false;
}

bool CRecordStorage::Size(long long& size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(m_impl->file.Get(), &length)) return m_impl->Failed();
    size = length.QuadPart;
    return true;
}

bool CRecordStorage::ReadAt(long long offset, size_t length, std::string& bytes) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(m_impl->file.Get(), position, nullptr, FILE_BEGIN)) return m_impl->Failed();
    bytes.assign(length, '\0');
    DWORD read = 0;
    if (!ReadFile(m_impl->file.Get(), &bytes[0], static_cast<DWORD>(length), &read, nullptr)) return m_impl->Failed();
    bytes.resize(read);
    return true;
}

bool CRecordStorage::AppendAtEnd(const std::string& bytes, size_t& written) {
    written = 0;
    const LARGE_INTEGER zero = {};
    // The end is found under the lock: another station's line may have grown
    // the file since this one last wrote.
    if (!SetFilePointerEx(m_impl->file.Get(), zero, nullptr, FILE_END)) return m_impl->Failed();
    DWORD done = 0;
    const BOOL ok = WriteFile(m_impl->file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    written = done;
    if (!ok) return m_impl->Failed();
    if (done == bytes.size()) return true;
    m_impl->lastError = ERROR_DISK_FULL;  // a short write without an error: no room for the rest
    return false;
}

bool CRecordStorage::TruncateTo(long long size) {
    LARGE_INTEGER position;
    position.QuadPart = size;
    return (SetFilePointerEx(m_impl->file.Get(), position, nullptr, FILE_BEGIN) &&
            SetEndOfFile(m_impl->file.Get())) ||
           m_impl->Failed();
}

bool CRecordStorage::Flush() { return FlushFileBuffers(m_impl->file.Get()) != FALSE; }
