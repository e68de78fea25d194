#include "cli/image_digest.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/sha256.h"

namespace {
const size_t kChunkSize = 64 * 1024;
}

bool DigestImageFile(const char* path, ImageDigest& digest) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    CSha256 hash;
    std::vector<char> chunk(kChunkSize);
    long long size = 0;
    bool readWhole = true;
    for (;;) {
        const ssize_t got = read(fd, chunk.data(), kChunkSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) readWhole = false;
        if (got <= 0) break;
        hash.Update(chunk.data(), static_cast<size_t>(got));
        size += got;
    }
    close(fd);  // result ignored: opened for reading only
    if (!readWhole) return false;
    digest.size = size;
    digest.sha256 = hash.FinishHex();
    return true;
}
