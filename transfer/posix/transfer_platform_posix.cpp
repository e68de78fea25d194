// The transfer's platform pieces on a POSIX system: nanosleep, the monotonic
// clock, and the image file through a plain descriptor.
#include "transfer/transfer_platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The open image file, from OpenImageFile until CloseImageFile.
int s_imageFd = -1;

}  // namespace

void TransferPause(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal (Ctrl+C) cuts the sleep short; the rest is slept all the same,
    // as Sleep does on Windows.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

unsigned long long SteadyMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // result ignored: CLOCK_MONOTONIC always exists
    return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

bool OpenImageFile(const char* path) {
    CloseImageFile();
    // O_NONBLOCK: a fifo or a device put there meanwhile cannot hold the
    // open (a regular file's reads are not changed by it).
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    // A folder opens for reading here, unlike on Windows; it is no image.
    struct stat info;
    // A shared advisory lock: a writer that takes the exclusive one (as
    // cooperating tools do) is kept out while the image is read and sent,
    // and a file that such a writer holds now is not taken half written.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);  // result ignored: a descriptor only read from loses nothing
        return false;
    }
    s_imageFd = fd;
    return true;
}

long long ImageFileLength() {
    struct stat info;
    if (s_imageFd < 0 || fstat(s_imageFd, &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

bool ReadImageFile(unsigned char* buffer, int size) {
    if (s_imageFd < 0 || size < 0) return false;
    int done = 0;
    while (done < size) {
        const ssize_t got = pread(s_imageFd, buffer + done, static_cast<size_t>(size - done), done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file shrank under us
        done += static_cast<int>(got);
    }
    return true;
}

void CloseImageFile() {
    if (s_imageFd < 0) return;
    close(s_imageFd);  // result ignored: nothing was written through it; the lock goes with it
    s_imageFd = -1;
}

unsigned char* AllocateImageBuffer(int size) {
    if (size <= 0) return nullptr;
    return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
}

void FreeImageBuffer(unsigned char* buffer) { std::free(buffer); }
