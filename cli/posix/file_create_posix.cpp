#include "cli/posix/file_create_posix.h"

#include <cerrno>

#include <fcntl.h>

namespace {

// How many times a file removed between the two opens is tried again.
const int kCreateRounds = 8;

}  // namespace

int OpenOrCreateFile(const char* path, int flags, bool& created) {
    created = false;
    for (int round = 0; round < kCreateRounds;) {
        int fd = open(path, flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) return -1;
        fd = open(path, flags);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno != ENOENT) return -1;
        ++round;  // removed between the two opens: try again to create it
    }
    errno = ENOENT;
    return -1;
}
