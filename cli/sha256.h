// SHA-256 (FIPS 180-4), for the image digest that kelcli's run log and its
// production record carry: the same image on every station shows the same
// digest, whatever tool computed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    CSha256();
    // Any number of calls, any sizes.
    void Update(const void* data, size_t size);
    // The digest as 64 lowercase hex digits; the object is spent afterwards.
    std::string FinishHex();

private:
    void Compress(const uint8_t* block);

    uint32_t m_state[8];
    uint8_t m_buffer[64];
    size_t m_buffered = 0;
    uint64_t m_totalBytes = 0;
};

// The digest of a whole buffer, as hex.
std::string Sha256Hex(const void* data, size_t size);
