// How the serial link cuts a write into the pieces it hands the driver: at
// most 128 bytes each, one after the other, stopping at the first that does
// not go out.
#pragma once

#include <algorithm>

constexpr int kLinkChunkSize = 128;

// Calls writeChunk(data, size) for each chunk in order, while it returns
// true. Nothing for a count of 0 or less.
template <typename WriteChunk>
void WriteInChunks(const unsigned char* data, int count, WriteChunk&& writeChunk) {
    while (count > 0) {
        const int size = std::min(count, kLinkChunkSize);
        if (!writeChunk(data, size)) return;
        data += size;
        count -= size;
    }
}
