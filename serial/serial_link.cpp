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

// The error that said g_serial's connection was gone; 0 while it is not.
int s_lostError = 0;

// What a read, a write or a purge on an open port fails with once its device
// is gone. A USB serial adapter pulled out (usbser, FTDI, Prolific) leaves
// the handle open on a device that is being removed: its driver then fails
// every request with one of these, whichever status it chose. Wine, once
// the far end of the port's pty has closed, fails a read with
// ERROR_BROKEN_PIPE (the end of its input) and writes and purges with
// ERROR_NOT_READY (EIO). ERROR_INVALID_HANDLE is not among them: on a port
// the link closed itself it is the link's own answer.
bool IoErrorMeansPortGone(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:         // the device is being removed (delete pending)
    case ERROR_FILE_NOT_FOUND:        // no such device any more
    case ERROR_BAD_COMMAND:           // the device is not in a state to take requests
    case ERROR_GEN_FAILURE:           // the adapter stopped answering its driver
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE:           // Wine: a read on a pty that hung up
    case ERROR_NOT_READY:             // Wine: a write or purge there
        return true;
    default:
        return false;
    }
}

// What opening the port fails with when it is no longer there. A port in use
// by another program (ERROR_ACCESS_DENIED here) is still there.
bool OpenErrorMeansPortGone(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

// The connection of g_serial is gone: the port is closed at once, so that
// every later operation fails without touching a device that is not there
// (and the system can let the removed device go), until it is opened afresh.
void LoseLine(int error) {
    s_lostError = error;
    ClosePort();
    g_serial.m_nLastError = error;
}

// Asks the open g_serial's device whether it is still there: only a port
// still there can report its error state (which also clears it). When it
// cannot, its error says why.
bool PortAnswers(int& error) {
    DWORD lineErrors = 0;
    if (ClearCommError(g_serial.m_hPort, &lineErrors, nullptr)) return true;
    error = static_cast<int>(GetLastError());
    return false;
}

// Whether an operation on the open g_serial that failed with `error` found
// its device gone; if so the line is lost. The link's own refusals and
// time-outs never do. An operation the driver aborted by itself
// (ERROR_OPERATION_ABORTED without the link's abort) is either a removal or
// a line error on a port set to abort on errors: the port itself tells them
// apart (and reading its error state clears it, so the port works again).
bool LoseLineIfGone(int error) {
    if (error == 0 || !g_serial.IsOpen()) return false;
    if (error == ERROR_OPERATION_ABORTED && !AbortSignal().IsSet()) {
        int portError = 0;
        if (PortAnswers(portError)) return false;
        LoseLine(portError);
        return true;
    }
    if (!IoErrorMeansPortGone(static_cast<DWORD>(error))) return false;
    LoseLine(error);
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
    const int code = g_serial.ReadBytes(&s_readByte, 1, &s_readCount, nullptr, timeoutMs);
    if (code == 0) return s_readCount == 1;
    LoseLineIfGone(code);
    return false;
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
    const int opened = g_serial.OpenDevice(name, 0, 0, true);
    if (opened == 0 && ConfigureLink(lineSpeed)) {
        s_lostError = 0;
        return 0;
    }
    // A port that is no longer there (the device went while the port was
    // closed for a reopen) has lost its connection as much as one that
    // hangs up while open.
    if (opened != 0 && OpenErrorMeansPortGone(static_cast<DWORD>(opened))) s_lostError = opened;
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

// PortWriteOn's steps; false when the write was refused before anything of
// it was begun: the abort is set or the port is closed. `failure` receives
// the code of the chunk that stopped the write, or 0.
bool WriteWholeOn(CSerial& port, int count, const void* data, int& failure) {
    failure = 0;
    if (data == nullptr) return true;  // nothing to send
    // A write goes out whole or not at all. With the abort set nothing is
    // begun; a write under way is finished: a receiver takes whatever follows
    // a cut packet for the rest of that packet, and would never see the
    // cancel that the closing steps send after it. The port's cancel event is
    // held off meanwhile; the time limit of each chunk bounds the write.
    if (RefusedByAbort(port)) return false;
    if (!port.IsOpen()) {
        port.m_nLastError = ERROR_INVALID_HANDLE;
        return false;
    }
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
        failure = port.WriteBytes(s_writeChunk, static_cast<DWORD>(chunk), nullptr, nullptr, chunkLimitMs);
        if (failure != 0) break;
        next += chunk;
        count -= chunk;
    }
    port.SetCancelEvent(cancel);
    return true;
}

}  // namespace

int PortWriteOn(CSerial& port, int count, const void* data) {
    int failure = 0;
    WriteWholeOn(port, count, data, failure);  // always 0: a refused or lost write shows as a missing answer
    return 0;
}

int PortWrite(int count, const void* data) {
    int failure = 0;
    const bool begun = WriteWholeOn(g_serial, count, data, failure);
    // A write that found the connection gone never reached the device whole.
    const bool lost = begun && LoseLineIfGone(failure);
    // Read again by the sender right after the write, on the same thread.
    s_lastWriteRefused = !begun || lost;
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
    if (!PurgeComm(g_serial.m_hPort, PURGE_RXCLEAR)) {
        g_serial.m_nLastError = static_cast<int>(GetLastError());
        LoseLineIfGone(g_serial.m_nLastError);
    }
    return g_serial.m_nLastError;
}

bool PortLineLost() { return s_lostError != 0; }

int PortLineLostError() { return s_lostError; }

bool PortAbortIsSet() { return AbortSignal().IsSet(); }

void SetPortAbort(bool abort) { AbortSignal().Set(abort); }

void PortCancelPendingIo() { g_serial.CancelPendingIo(); }
