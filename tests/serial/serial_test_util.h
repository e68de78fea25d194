// Small helpers shared by the serial tests: raw port state, a stopwatch and
// byte texts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/vdevice_client.h"

namespace serialtest {

inline DCB StateOf(HANDLE port) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);  // a failure leaves the zeroed record, which tests then see
    return dcb;
}

inline COMMTIMEOUTS TimeoutsOf(HANDLE port) {
    COMMTIMEOUTS timeouts = {};
    GetCommTimeouts(port, &timeouts);  // as above
    return timeouts;
}

inline bool SameState(const DCB& a, const DCB& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class Stopwatch {
public:
    DWORD ElapsedMs() const { return GetTickCount() - m_start; }

private:
    DWORD m_start = GetTickCount();
};

inline std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The device's bytes of one kind ("in", "out") once at least `count` are in
// its record, or what is there after timeoutMs: the device records on its
// own time, a little after the Windows side has written.
inline std::vector<uint8_t> AwaitBytes(const vdevice::Device& device, const std::string& kind,
                                       size_t count, DWORD timeoutMs = 3000) {
    Stopwatch watch;
    std::vector<uint8_t> bytes = device.Bytes(kind);
    while (bytes.size() < count && watch.ElapsedMs() < timeoutMs) {
        Sleep(10);
        bytes = device.Bytes(kind);
    }
    return bytes;
}

// Waits (up to timeoutMs) until the driver holds at least one received byte.
inline bool WaitForInput(HANDLE port, DWORD timeoutMs) {
    Stopwatch watch;
    while (watch.ElapsedMs() < timeoutMs) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (ClearCommError(port, &errors, &status) && status.cbInQue > 0) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace serialtest
