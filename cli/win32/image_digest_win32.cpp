#include "cli/image_digest.h"

#include <windows.h>

#include <vector>

#include "cli/sha256.h"
#include "cli/win32/wide_names_win32.h"
#include "framework/unique_handle.h"

namespace {
const DWORD kChunkSize = 64 * 1024;
}

long long ImageFileSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(WideName(path).c_str(), GetFileExInfoStandard, &info)) return -1;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool DigestImageFile(const char* path, ImageDigest& digest, bool (*stopAsked)()) {
    CUniqueHandle file(CreateFileW(WideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) return false;
    CSha256 hash;
    std::vector<char> chunk(kChunkSize);
    long long size = 0;
    for (;;) {
        if (stopAsked != nullptr && stopAsked()) return false;
        DWORD read = 0;
        if (!ReadFile(file.Get(), chunk.data(), kChunkSize, &read, nullptr)) return false;
        if (read == 0) break;
        hash.Update(chunk.data(), read);
        size += read;
    }
    digest.size = size;
    digest.sha256 = hash.FinishHex();
    return true;
}

bool ReadImageBytesAt(const char* path, long long offset, size_t length, std::string& bytes, long long& fileSize) {
    CUniqueHandle file(CreateFileW(WideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size, position;
    if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size)) return false;
    fileSize = size.QuadPart;
    bytes.clear();
    if (offset >= fileSize) return true;
    position.QuadPart = offset;
    if (!SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return false;
    bytes.assign(length, '\0');
    size_t got = 0;
    while (got < length) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), &bytes[got], static_cast<DWORD>(length - got), &read, nullptr)) return false;
        if (read == 0) break;
        got += read;
    }
    bytes.resize(got);
    return true;
}
