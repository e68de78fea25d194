/*
 * Computes SHA-256 over data that may arrive in pieces of any length. Update collects bytes in a
 * 64-byte buffer and hands each full block to Compress, which folds it into the eight-word state.
 * FinishHex pads through the same Update and prints the state. It does not reset the object, so
 * each message needs a CSha256 of its own, as in Sha256Hex.
 */
#include "cli/sha256.h"

#include <cstring>

namespace {

const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// count must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t RotateRight(uint32_t value, int count) { return (value >> count) | (value << (32 - count)); }

// Built byte by byte, so the host's byte order does not matter: 61 62 63 80 gives 0x61626380.
// Widening to uint32_t first keeps a high top byte from being shifted into an int's sign bit.
uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

CSha256::CSha256() { memcpy(m_state, kInitialState, sizeof m_state); }

void CSha256::Compress(const uint8_t* block) {
    uint32_t schedule[64];
    for (int i = 0; i < 16; ++i) schedule[i] = ReadBigEndian32(block + 4 * i);
    // Stretches the block's 16 words to 64, each from words 16, 15, 7 and 2 places back, so they
    // must be filled in rising order.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
        const uint32_t s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t temp1 = h + sum1 + choice + kRoundConstants[i] + schedule[i];
        const uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t temp2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    // The block's result is added to the state it started from, modulo 2^32, which chains each
    // block to those before it.
    m_state[0] += a; m_state[1] += b; m_state[2] += c; m_state[3] += d;
    m_state[4] += e; m_state[5] += f; m_state[6] += g; m_state[7] += h;
}

void CSha256::Update(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_totalBytes += size;
    while (size > 0) {
        // Takes what fits in the buffer: 100 bytes into an empty one go as 64, compressed at once,
        // then 36 that wait. m_buffered is therefore below 64 whenever Update returns.
        const size_t take = size < 64 - m_buffered ? size : 64 - m_buffered;
        memcpy(m_buffer + m_buffered, bytes, take);
        m_buffered += take;
        bytes += take;
        size -= take;
        if (m_buffered == 64) {
            Compress(m_buffer);
            m_buffered = 0;
        }
    }
}

std::string CSha256::FinishHex() {
    // Taken before padding, because the Update calls below add to m_totalBytes too.
    const uint64_t totalBits = m_totalBytes * 8;
    // The padding: a 1 bit, zeros up to 56 bytes of the last block, then the
    // message length in bits, big-endian.
    const uint8_t one = 0x80;
    Update(&one, 1);
    // For a 3-byte message the marker makes 4 and 52 zeros reach 56. With 60 bytes buffered the
    // marker makes 61, so the zeros fill that block and run on to 56 in the next.
    const uint8_t zero = 0;
    while (m_buffered != 56) Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(totalBits >> (56 - 8 * i));
    // These 8 bytes bring the buffer from 56 to 64, so this call compresses the last block.
    Update(length, 8);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : m_state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(word >> shift) & 0xF];
    return hex;
}

std::string Sha256Hex(const void* data, size_t size) {
    CSha256 hash;
    hash.Update(data, size);
    return hash.FinishHex();
}
