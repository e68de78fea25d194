/*
 * Reads a regular file by path: its size, its SHA-256, or a slice of its bytes. ImageFileSize
 * looks only at the name. The other two open the file and run fstat on the descriptor, so the file
 * checked is the file read even if the path is replaced meanwhile.
 */
#include "cli/image_digest.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/sha256.h"

namespace {

const size_t kChunkSize = 64 * 1024;

// Owns a descriptor: closed in one place, on every path.
class CReadDescriptor {
public:
    // O_NONBLOCK: nothing put at the path can hold the open.
    explicit CReadDescriptor(const char* path) : m_fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~CReadDescriptor() {
        if (m_fd >= 0) close(m_fd);  // result ignored: nothing was written through it
    }
    CReadDescriptor(const CReadDescriptor&) = delete;
    CReadDescriptor& operator=(const CReadDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    const int m_fd;
};

}  // namespace

long long ImageFileSize(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

bool DigestImageFile(const char* path, ImageDigest& digest, bool (*stopAsked)()) {
    CReadDescriptor file(path);
    struct stat info;
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    CSha256 hash;
    std::vector<char> chunk(kChunkSize);
    // Counted from the bytes hashed, not taken from st_size, so size and sha256 agree even if the
    // file changes length during the read.
    long long size = 0;
    for (;;) {
        // Asked before each chunk, so a stop waits for one read of at most 64 KiB; digest is then
        // left unchanged.
        if (stopAsked != nullptr && stopAsked()) return false;
        const ssize_t read = ::read(file.Get(), chunk.data(), chunk.size());
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return false;  // a folder too
        if (read == 0) break;
        hash.Update(chunk.data(), static_cast<size_t>(read));
        size += read;
    }
    digest.size = size;
    digest.sha256 = hash.FinishHex();
    return true;
}

bool ReadImageBytesAt(const char* path, long long offset, size_t length, std::string& bytes, long long& fileSize) {
    CReadDescriptor file(path);
    struct stat info;
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    fileSize = info.st_size;
    bytes.assign(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t read = pread(file.Get(), &bytes[got], length - got, static_cast<off_t>(offset + static_cast<long long>(got)));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return false;
        // The file ended early, which is no failure: 16 bytes asked at offset 90 of a 100-byte
        // file leave 10 in bytes, and the result is true.
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return true;
}
