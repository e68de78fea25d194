// The record's file on a POSIX system: a descriptor opened with O_APPEND, and
// a write lock (fcntl, which also holds on NFS) on the whole file.
#include "cli/station/record_storage.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CRecordStorage::Impl {
    int fd = -1;
    ~Impl() {
        if (fd >= 0) close(fd);  // result ignored: every line was written (or reported) already
    }
};

namespace {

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
    m_impl->fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (m_impl->fd < 0) return false;
    struct stat info {};
    return fstat(m_impl->fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool CRecordStorage::Lock() { return m_impl->fd >= 0 && SetWholeFileLock(m_impl->fd, F_WRLCK, F_SETLKW); }

void CRecordStorage::Unlock() {
    SetWholeFileLock(m_impl->fd, F_UNLCK, F_SETLK);  // result ignored: closing the file lets the lock go anyway
}

bool CRecordStorage::Size(long long& size) {
    struct stat info {};
    if (fstat(m_impl->fd, &info) != 0) return false;
    size = info.st_size;
    return true;
}

bool CRecordStorage::ReadAt(long long offset, size_t length, std::string& bytes) {
    bytes.assign(length, '\0');
    ssize_t read = 0;
    do read = pread(m_impl->fd, &bytes[0], length, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    if (read < 0) return false;
    bytes.resize(static_cast<size_t>(read));
    return true;
}

bool CRecordStorage::AppendAtEnd(const std::string& bytes, size_t& written) {
    written = 0;
    // O_APPEND puts the bytes after whatever other stations wrote meanwhile.
    for (;;) {
        const ssize_t result = write(m_impl->fd, bytes.data(), bytes.size());
        if (result < 0 && errno == EINTR) continue;
        if (result > 0) written = static_cast<size_t>(result);
        return written == bytes.size();
    }
}

bool CRecordStorage::TruncateTo(long long size) {
    int result = 0;
    do result = ftruncate(m_impl->fd, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CRecordStorage::Flush() {
    int result = 0;
    do result = fsync(m_impl->fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}
