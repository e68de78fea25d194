#include "cli/station/record_file.h"

#include <windows.h>

#include "framework/unique_handle.h"

struct CRecordFile::Impl {
    CUniqueHandle file;
};

namespace {

// Holds a lock on the whole file (every byte there is and will be) from its
// construction to its end.
class CWholeFileLock {
public:
    explicit CWholeFileLock(HANDLE file) : m_file(file) {
        m_bLocked = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &m_overlapped) != FALSE;
    }
    ~CWholeFileLock() {
        // Result ignored: closing the file lets the lock go anyway.
        if (m_bLocked) UnlockFileEx(m_file, 0, MAXDWORD, MAXDWORD, &m_overlapped);
    }
    CWholeFileLock(const CWholeFileLock&) = delete;
    CWholeFileLock& operator=(const CWholeFileLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    HANDLE m_file;
    OVERLAPPED m_overlapped = {};  // offset 0: the lock begins at the file's start
    bool m_bLocked = false;
};

bool WriteWhole(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
           written == text.size();
}

bool AtEnd(HANDLE file, LARGE_INTEGER& end) {
    const LARGE_INTEGER zero = {};
    return SetFilePointerEx(file, zero, &end, FILE_END) != FALSE;
}

}  // namespace

CRecordFile::CRecordFile() : m_impl(new Impl) {}
CRecordFile::~CRecordFile() = default;

bool CRecordFile::Open(const std::string& path, const std::string& header) {
    m_impl->file.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_impl->file.IsValid()) return false;
    // Under the lock: of two stations that find the file new at once, only
    // the first writes the header.
    CWholeFileLock lock(m_impl->file.Get());
    LARGE_INTEGER end;
    if (!lock.Locked() || !AtEnd(m_impl->file.Get(), end)) return false;
    if (end.QuadPart == 0 && !WriteWhole(m_impl->file.Get(), header)) return false;
    return true;
}

bool CRecordFile::Append(const std::string& line) {
    if (!m_impl->file.IsValid()) return false;
    CWholeFileLock lock(m_impl->file.Get());
    LARGE_INTEGER end;
    // The end is found under the lock: another station's line may have
    // grown the file since this one last wrote.
    return lock.Locked() && AtEnd(m_impl->file.Get(), end) && WriteWhole(m_impl->file.Get(), line);
}
