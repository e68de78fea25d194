// kelcli's log file on a POSIX system: a descriptor opened with O_APPEND, so
// every write lands at the end whoever else appends meanwhile.
#include "cli/posix/log_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

struct CLogFile::Handle {
    int fd;
};

CLogFile::CLogFile() = default;
CLogFile::~CLogFile() { Close(); }

bool CLogFile::Open(const char* path) {
    Close();
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return false;
    m_handle = std::make_unique<Handle>(Handle{fd});
    return true;
}

bool CLogFile::IsOpen() const { return m_handle != nullptr; }

bool CLogFile::AppendLine(const char* text, int length) {
    if (!m_handle || length < 0) return false;
    std::string line(text, static_cast<size_t>(length));
    line += '\n';
    // One write: an O_APPEND write of a regular file is not split by others'.
    for (;;) {
        const ssize_t written = write(m_handle->fd, line.data(), line.size());
        if (written < 0 && errno == EINTR) continue;
        return written == static_cast<ssize_t>(line.size());
    }
}

void CLogFile::Close() {
    if (!m_handle) return;
    close(m_handle->fd);  // result ignored: every line was written or reported already
    m_handle.reset();
}
