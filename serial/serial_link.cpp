#include "serial/serial_link.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kChunkSize = 128;           // bytes handed to the driver per write
constexpr DWORD kDrainSilenceMs = 1000;   // PortDrainInput stops after this much silence
// ... and in any case after this long: a device that keeps talking (a boot
// log, a start byte every half second) must not hold the run for ever.
constexpr DWORD kDrainLimitMs = 3000;
constexpr DWORD kReopenPauseMs = 100;     // between closing and reopening
// How long one chunk of a write may take to reach the driver: 128 bytes need
// 133 ms at 9600 bit/s, so only a line that does not move at all reaches it.
constexpr DWORD kChunkWriteLimitMs = 2000;

// The link's abort: a manual-reset event made once for the whole run of the
// program. g_serial waits on it beside its own I/O event, so setting it wakes
// an operation that is already waiting.
class CAbortSignal {
public:
    CAbortSignal() : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~CAbortSignal() {
        if (m_hEvent != nullptr) CloseHandle(m_hEvent);
    }
    CAbortSignal(const CAbortSignal&) = delete;
    CAbortSignal& operator=(const CAbortSignal&) = delete;

    HANDLE Handle() const { return m_hEvent; }
    void Set(bool abort) {
        if (m_hEvent == nullptr) return;  // no event could be made: no abort either
        // Failing to (re)set an event we own cannot be mended here.
        if (abort) SetEvent(m_hEvent);
        else ResetEvent(m_hEvent);
    }
    bool IsSet() const {
        return m_hEvent != nullptr && WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_hEvent;
};

CAbortSignal& AbortSignal() {
    static CAbortSignal signal;
    return signal;
}

// Buffers of the link's own reads and writes. They live in static storage,
// not on the calling thread's stack, because a worker thread may be ended
// from outside while its operation is still with the driver.
unsigned char s_writeChunk[kChunkSize];
unsigned char s_readByte;
DWORD s_readCount;

// With the abort set the link refuses instead of touching the port.
bool RefusedByAbort(CSerial& port) {
    if (!AbortSignal().IsSet()) return false;
    port.m_nLastError = ERROR_OPERATION_ABORTED;
    return true;
}


// The link's settings on a freshly opened g_serial; false at the first step
// that fails.
bool ConfigureLink(int speed) {
    if (g_serial.ApplyLineFormat(static_cast<DWORD>(speed), 8, NOPARITY, ONESTOPBIT) != 0)
        return false;
    if (g_serial.ApplyFlowControl(CSerial::FLOW_NONE) != 0) return false;
    if (g_serial.ApplyEventMask(EV_RXCHAR) != 0) return false;
    if (g_serial.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE) != 0) return false;
    return PortPurge() == 0;
}

// One byte read into the static buffer; true when a byte came.
bool ReadOneByte(DWORD timeoutMs) {
    if (RefusedByAbort(g_serial)) return false;
    s_readCount = 0;
    return g_serial.ReadBytes(&s_readByte, 1, &s_readCount, nullptr, timeoutMs) == 0 &&
           s_readCount == 1;
}

}  // namespace

CSerial g_serial;
CString g_strPort;
int g_nBaudRate = 0;

namespace {

// Whether the abort refused the last PortWrite; for the thread that wrote.
bool s_lastWriteRefused = false;

}  // namespace

int OpenPort(int speed) {
    const int lineSpeed = LinkSpeedFor(speed);
    const CString name = g_strPort;
    ClosePort();
    g_serial.SetCancelEvent(AbortSignal().Handle());
    if (g_serial.OpenDevice(name, 0, 0, true) == 0 && ConfigureLink(lineSpeed)) return 0;
    ClosePort();
    return -1;
}

void ClosePort() {
    // On a closed port even the last code stays as it is.
    if (g_serial.IsOpen()) g_serial.CloseDevice();
}

int ReopenPort() {
    ClosePort();
    Sleep(kReopenPauseMs);
    return OpenPort(0);
}

int PortPurge() {
    g_serial.m_nLastError = 0;
    if (!g_serial.IsOpen()) return g_serial.m_nLastError = ERROR_INVALID_HANDLE;
    // Empties both driver queues; a pending operation is left alone.
    if (!PurgeComm(g_serial.m_hPort, PURGE_RXCLEAR | PURGE_TXCLEAR))
        g_serial.m_nLastError = static_cast<int>(GetLastError());
    return g_serial.m_nLastError;
}

namespace {

// PortWriteOn's steps; false when the abort refused the write, so that
// nothing of it was begun.
bool WriteWholeOn(CSerial& port, int count, const void* data) {
    if (data == nullptr) return true;  // nothing to send
    // A write goes out whole or not at all. With the abort set nothing is
    // begun; a write under way is finished: a receiver takes whatever follows
    // a cut packet for the rest of that packet, and would never see the
    // cancel that the closing steps send after it. The port's cancel event is
    // held off meanwhile; the time limit of each chunk bounds the write.
    if (RefusedByAbort(port)) return false;
    const HANDLE cancel = port.CancelEvent();
    port.SetCancelEvent(nullptr);
    // A port opened for blocking I/O cannot bound a wait: its writes wait.
    const DWORD chunkLimitMs = port.m_hIoEvent != nullptr ? kChunkWriteLimitMs : INFINITE;
    const unsigned char* next = static_cast<const unsigned char*>(data);
    while (count > 0) {
        const int chunk = std::min(count, kChunkSize);
        std::memcpy(s_writeChunk, next, static_cast<size_t>(chunk));
        // The code stays in m_nLastError; callers of the link do not test it.
        // A chunk the driver has not taken within its limit means the line
        // does not move (a device that stopped reading): the rest is dropped.
        if (port.WriteBytes(s_writeChunk, static_cast<DWORD>(chunk), nullptr, nullptr, chunkLimitMs) != 0)
            break;
        next += chunk;
        count -= chunk;
    }
    port.SetCancelEvent(cancel);
    return true;
}

}  // namespace

int PortWriteOn(CSerial& port, int count, const void* data) {
    WriteWholeOn(port, count, data);  // always 0: a refused or lost write shows as a missing answer
    return 0;
}

int PortWrite(int count, const void* data) {
    // Read again by the sender right after the write, on the same thread.
    s_lastWriteRefused = !WriteWholeOn(g_serial, count, data);
    return 0;
}

bool PortLastWriteRefused() { return s_lastWriteRefused; }

int PortSendByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return PortWrite(1, &byte);  // copied into the link's own buffer before the write
}

int PortReadByte(int timeoutMs) {
    // A negative time-out reaches the port as a very long one; -1 is INFINITE.
    if (!ReadOneByte(static_cast<DWORD>(timeoutMs))) return -1;
    return s_readByte;
}

void PortDrainInput() {
    // GetTickCount rather than its 64-bit twin, which older systems lack; the
    // unsigned difference stays right across its wrap after 49 days.
    const DWORD started = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - started;
        if (elapsed >= kDrainLimitMs) return;
        if (!ReadOneByte(std::min(kDrainSilenceMs, kDrainLimitMs - elapsed))) return;
        // the byte is dropped
    }
}

int PortClearInput() {
    if (RefusedByAbort(g_serial)) return g_serial.m_nLastError;
    g_serial.m_nLastError = 0;
    if (!g_serial.IsOpen()) return g_serial.m_nLastError = ERROR_INVALID_HANDLE;
    // The receive queue only: what is still on its way out must go out.
    if (!PurgeComm(g_serial.m_hPort, PURGE_RXCLEAR))
        g_serial.m_nLastError = static_cast<int>(GetLastError());
    return g_serial.m_nLastError;
}

bool PortAbortIsSet() { return AbortSignal().IsSet(); }

void SetPortAbort(bool abort) { AbortSignal().Set(abort); }

void PortCancelPendingIo() { g_serial.CancelPendingIo(); }
