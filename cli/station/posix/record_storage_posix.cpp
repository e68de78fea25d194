// The record's file on a POSIX system: a descriptor opened with O_APPEND, and
// a write lock (fcntl, which also holds on NFS) on the whole file.
#include "cli/station/record_storage.h"

#include "cli/posix/file_create_posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CRecordStorage::Impl {
    int fd = -1;
    bool created = false;
    int lastError = 0;
    ~Impl() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);  // result ignored: every line was written (or reported) already
        fd = -1;
    }
    // Keeps errno of the step that failed; returns false for the caller.
    bool Failed() {
        lastError = errno;
        return false;
    }
};

namespace {

// No link is followed (kelcli often runs as root); O_NONBLOCK: a fifo in its
// place never holds the station in its open.
const int kOpenFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

bool SetWholeFileLock(int fd, short type, int command) {
    flock whole{};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;  // start 0, length 0: every byte there is and will be
    int result = 0;
    do result = fcntl(fd, command, &whole);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

CRecordStorage::CRecordStorage() : m_impl(new Impl) {}
CRecordStorage::~CRecordStorage() = default;

bool CRecordStorage::Open(const std::string& path) {
    m_impl->Close();
    m_impl->fd = OpenOrCreateFile(path.c_str(), kOpenFlags, m_impl->created);
    if (m_impl->fd < 0) return m_impl->Failed();
    struct stat info {};
    if (fstat(m_impl->fd, &info) != 0) return m_impl->Failed();
    if (S_ISREG(info.st_mode)) return true;
    m_impl->lastError = EINVAL;
    return false;
}

bool CRecordStorage::Created() const { return m_impl->created; }

unsigned long CRecordStorage::LastError() const { return static_cast<unsigned long>(m_impl->lastError); }

bool CRecordStorage::LastErrorMeansFull() const {
    return m_impl->lastError == ENOSPC || m_impl->lastError == EDQUOT || m_impl->lastError == EFBIG;
}

bool CRecordStorage::IsStillAt(const std::string& path) {
    struct stat held {}, named {};
    if (fstat(m_impl->fd, &held) != 0) return m_impl->Failed();
    // lstat: a link put in the file's place is another file, never followed.
    if (lstat(path.c_str(), &named) != 0) return m_impl->Failed();
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void CRecordStorage::RemoveFrom(const std::string& path) {
    const bool ours = m_impl->fd >= 0 && IsStillAt(path);
    m_impl->Close();
    if (ours) unlink(path.c_str());  // result ignored: an empty file left behind costs nothing but its name
}

bool CRecordStorage::Lock() {
    if (m_impl->fd < 0) return false;
    return SetWholeFileLock(m_impl->fd, F_WRLCK, F_SETLKW) || m_impl->Failed();
}

void CRecordStorage::Unlock() {
    SetWholeFileLock(m_impl->fd, F_UNLCK, F_SETLK);  // result ignored: closing the file lets the lock go anyway
}

bool CRecordStorage::Size(long long& size) {
    struct stat info {};
    if (fstat(m_impl->fd, &info) != 0) return m_impl->Failed();
    size = info.st_size;
    return true;
}

bool CRecordStorage::ReadAt(long long offset, size_t length, std::string& bytes) {
    bytes.assign(length, '\0');
    ssize_t read = 0;
    do read = pread(m_impl->fd, &bytes[0], length, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    if (read < 0) return m_impl->Failed();
    bytes.resize(static_cast<size_t>(read));
    return true;
}

bool CRecordStorage::AppendAtEnd(const std::string& bytes, size_t& written) {
    written = 0;
    // O_APPEND puts the bytes after whatever other stations wrote meanwhile.
    // A write that stops short is tried on for the rest once: the second
    // write tells why (ENOSPC, EFBIG) where the first only fell short.
    while (written < bytes.size()) {
        const ssize_t result = write(m_impl->fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            if (result == 0) errno = ENOSPC;
            return m_impl->Failed();
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

bool CRecordStorage::TruncateTo(long long size) {
    int result = 0;
    do result = ftruncate(m_impl->fd, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0 || m_impl->Failed();
}

bool CRecordStorage::Flush() {
    int result = 0;
    do result = fsync(m_impl->fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}
