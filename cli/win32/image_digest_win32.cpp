/*
 * Hashes a file in 64 KiB pieces through one running SHA-256, so memory use does not grow with the
 * file.
 */
#include "cli/image_digest.h"

#include <windows.h>

#include <vector>

#include "cli/sha256.h"
#include "framework/unique_handle.h"

namespace {
const DWORD kChunkSize = 64 * 1024;
}

bool DigestImageFile(const char* path, ImageDigest& digest) {
    CUniqueHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) return false;
    CSha256 hash;
    std::vector<char> chunk(kChunkSize);
    long long size = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), chunk.data(), kChunkSize, &read, nullptr)) return false;
        // A successful read of 0 bytes marks the end of the file.
        if (read == 0) break;
        hash.Update(chunk.data(), read);
        size += read;
    }
    // Set only here: a failed open or read leaves the caller's digest untouched.
    digest.size = size;
    digest.sha256 = hash.FinishHex();
    return true;
}
