// The size and SHA-256 of an image file, for kelcli's run log and the
// station's record: which image went into a unit, beyond its name.
#pragma once

#include <string>

struct ImageDigest {
    long long size = -1;
    std::string sha256;  // 64 hex digits
};

// Reads the whole file; false when it cannot be opened or read, or when
// `stopAsked` (if given) says so between two chunks: a stop during the
// seconds a large image takes is not kept waiting.
bool DigestImageFile(const char* path, ImageDigest& digest, bool (*stopAsked)() = nullptr);
// The file's size in bytes, without reading it; -1 when it cannot be told.
long long ImageFileSize(const char* path);

// Up to `length` bytes of the file from `offset` (fewer where it ends), and
// the file's size; false when it cannot be opened or read.
bool ReadImageBytesAt(const char* path, long long offset, size_t length, std::string& bytes, long long& fileSize);
