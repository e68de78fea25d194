// The record on a POSIX system: a descriptor opened with O_APPEND, and a
// write lock (fcntl, which also holds on NFS) on the whole file around the
// header check and around every line.
#include "cli/station/record_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CRecordFile::Impl {
    int fd = -1;
    ~Impl() {
        if (fd >= 0) close(fd);  // result ignored: every line was written (or reported) already
    }
};

namespace {

// Holds a write lock on the whole file (every byte there is and will be:
// length 0) from its construction to its end, waiting for other stations'.
class CWholeFileLock {
public:
    explicit CWholeFileLock(int fd) : m_fd(fd) {
        flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        int result = 0;
        do result = fcntl(m_fd, F_SETLKW, &whole);
        while (result != 0 && errno == EINTR);
        m_bLocked = result == 0;
    }
    ~CWholeFileLock() {
        if (!m_bLocked) return;
        flock whole{};
        whole.l_type = F_UNLCK;
        whole.l_whence = SEEK_SET;
        fcntl(m_fd, F_SETLK, &whole);  // result ignored: closing the file lets the lock go anyway
    }
    CWholeFileLock(const CWholeFileLock&) = delete;
    CWholeFileLock& operator=(const CWholeFileLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    const int m_fd;
    bool m_bLocked = false;
};

// One write: the line goes in whole or the record has failed.
bool WriteWhole(int fd, const std::string& text) {
    for (;;) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        return written == static_cast<ssize_t>(text.size());
    }
}

}  // namespace

CRecordFile::CRecordFile() : m_impl(new Impl) {}
CRecordFile::~CRecordFile() = default;

bool CRecordFile::Open(const std::string& path, const std::string& header) {
    m_impl->fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (m_impl->fd < 0) return false;
    struct stat info {};
    if (fstat(m_impl->fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Under the lock: of two stations that find the file new at once, only
    // the first writes the header.
    CWholeFileLock lock(m_impl->fd);
    if (!lock.Locked() || fstat(m_impl->fd, &info) != 0) return false;
    return info.st_size != 0 || WriteWhole(m_impl->fd, header);
}

bool CRecordFile::Append(const std::string& line) {
    if (m_impl->fd < 0) return false;
    CWholeFileLock lock(m_impl->fd);
    // O_APPEND puts the line after whatever other stations wrote meanwhile.
    return lock.Locked() && WriteWhole(m_impl->fd, line);
}
