// kelcli's log file on a POSIX system: a descriptor opened with O_APPEND, so
// every write lands at the end whoever else appends meanwhile.
#include "cli/log_target.h"

#include "cli/posix/file_create_posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CAppendDescriptor : public ILogAppendTarget {
public:
    explicit CAppendDescriptor(int fd) : m_fd(fd) {}
    ~CAppendDescriptor() override {
        close(m_fd);  // result ignored: every line was written or reported already
    }
    CAppendDescriptor(const CAppendDescriptor&) = delete;
    CAppendDescriptor& operator=(const CAppendDescriptor&) = delete;

    // One write for the whole text: an O_APPEND write of a regular file is
    // not split by others'. A short write (a full disk) is a failure: the
    // rest would land after another writer's lines.
    bool Append(const std::string& text) override {
        for (;;) {
            const ssize_t written = write(m_fd, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            return written == static_cast<ssize_t>(text.size());
        }
    }

private:
    const int m_fd;
};

// No link is followed: kelcli often runs as root, and a log named through a
// link would be appended to whatever file the link leads to.
const int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// A path whose last component is a symbolic link.
bool NamesALink(const char* path) {
    struct stat what;
    return lstat(path, &what) == 0 && S_ISLNK(what.st_mode);
}

bool IsTheImage(const struct stat& log, const char* imagePath);

// Why a link is refused: in the words of what it leads to when that is
// refused by itself (the image, a device), else as a link. Only looked at,
// never opened.
LogTargetVerdict LinkVerdict(const char* path, const char* imagePath) {
    struct stat target;
    if (stat(path, &target) != 0) return LogTargetVerdict::kLink;  // leads nowhere
    if (IsTheImage(target, imagePath)) return LogTargetVerdict::kTheImage;
    if (!S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) return LogTargetVerdict::kNotDiskFile;
    return LogTargetVerdict::kLink;
}

bool IsTheImage(const struct stat& log, const char* imagePath) {
    if (imagePath == nullptr || imagePath[0] == '\0') return false;
    struct stat image;
    if (stat(imagePath, &image) != 0) return false;  // no image there: the run stops at its own file check
    return image.st_dev == log.st_dev && image.st_ino == log.st_ino;
}

// A path that could not be opened but names something other than a file or
// a folder: a fifo nobody reads (ENXIO), a device that refuses writing.
bool NamesSomethingElse(const char* path) {
    struct stat what;
    return stat(path, &what) == 0 && !S_ISREG(what.st_mode) && !S_ISDIR(what.st_mode);
}

}  // namespace

LogTarget OpenLogTarget(const char* path, const char* imagePath) {
    LogTarget target;
    bool created = false;
    const int fd = OpenOrCreateFile(path, kOpenFlags, created);
    if (fd < 0) {
        target.error = static_cast<unsigned long>(errno);
        target.verdict = NamesALink(path) ? LinkVerdict(path, imagePath) : NamesSomethingElse(path)
                                                                              ? LogTargetVerdict::kNotDiskFile
                                                                              : LogTargetVerdict::kCannotOpen;
        return target;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);  // result ignored: nothing was written
        target.verdict = LogTargetVerdict::kNotDiskFile;
        return target;
    }
    if (IsTheImage(opened, imagePath)) {
        close(fd);  // result ignored: nothing was written
        // Not examined: an empty file left behind costs nothing but its name.
        if (created) unlink(path);
        target.verdict = LogTargetVerdict::kTheImage;
        return target;
    }
    target.file = std::make_unique<CAppendDescriptor>(fd);
    target.verdict = LogTargetVerdict::kUsable;
    target.created = created;
    return target;
}

void RemoveCreatedLog(const char* path) {
    unlink(path);  // result ignored: an empty file left behind costs nothing but its name
}

std::string DescribeLogRefusal(const LogTarget& target) {
    const bool folderOrNoRight = target.error == EISDIR || target.error == EACCES || target.error == EPERM;
    return DescribeLogRefusal(target.verdict, target.error, folderOrNoRight);
}

const unsigned long kLogErrorNoThread = EAGAIN;
const char kLogLineEnd[] = "\n";
