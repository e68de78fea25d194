// The serial link's port operations on Windows (serial/link_port.h), on the
// one global port object g_serial.
#include "serial/link_port.h"
#include "serial/serial_link.h"

#include <cstring>

#include "serial/link_chunks.h"

CSerial g_serial;
CString g_strPort;

namespace {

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
unsigned char s_writeChunk[kLinkChunkSize];
unsigned char s_readByte;
DWORD s_readCount;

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

// The link's settings on a freshly opened g_serial; 0 or the code of the
// first step that fails.
int ConfigureLink(int speed) {
    int code = g_serial.ApplyLineFormat(static_cast<DWORD>(speed), 8, NOPARITY, ONESTOPBIT);
    if (code == 0) code = g_serial.ApplyFlowControl(CSerial::FLOW_NONE);
    if (code == 0) code = g_serial.ApplyEventMask(EV_RXCHAR);
    if (code == 0) code = g_serial.ApplyReadMode(CSerial::READ_UNTIL_COMPLETE);
    // What came in at the old settings is not taken for an answer, and
    // nothing of an earlier opener's goes out.
    if (code == 0) code = g_serial.PurgeQueues(PURGE_RXCLEAR | PURGE_TXCLEAR);
    return code;
}

}  // namespace

namespace linkport {

const ErrorCodes& Codes() {
    static const ErrorCodes codes = {ERROR_TIMEOUT, ERROR_OPERATION_ABORTED, ERROR_INVALID_HANDLE};
    return codes;
}

int Open(int speed) {
    const CString name = g_strPort;
    g_serial.SetCancelEvent(AbortSignal().Handle());
    int code = g_serial.OpenDevice(name, 0, 0, true);
    if (code == 0) code = ConfigureLink(speed);
    if (code == 0) return 0;
    Close();
    return g_serial.m_nLastError = code;
}

bool IsOpen() { return g_serial.IsOpen(); }

void Close() {
    // On a closed port even the last code stays as it is.
    if (g_serial.IsOpen()) g_serial.CloseDevice();
}

int WriteChunk(const unsigned char* data, int count, int limitMs) {
    std::memcpy(s_writeChunk, data, static_cast<size_t>(count));
    // The port's cancel event is held off meanwhile: the abort does not cut
    // a chunk. A port opened for blocking I/O cannot bound a wait: its
    // writes wait.
    const HANDLE cancel = g_serial.CancelEvent();
    g_serial.SetCancelEvent(nullptr);
    const DWORD limit = g_serial.IsOverlapped() ? static_cast<DWORD>(limitMs) : INFINITE;
    const int code = g_serial.WriteBytes(s_writeChunk, static_cast<DWORD>(count), nullptr, nullptr, limit);
    g_serial.SetCancelEvent(cancel);
    return code;
}

bool ReadByte(unsigned char& byte, int timeoutMs, int& error) {
    s_readCount = 0;
    // A negative time-out reaches the port as INFINITE or a very long one.
    error = g_serial.ReadBytes(&s_readByte, 1, &s_readCount, nullptr, static_cast<DWORD>(timeoutMs));
    if (error != 0 || s_readCount != 1) return false;
    byte = s_readByte;
    return true;
}

int Purge(bool transmitToo) {
    return g_serial.PurgeQueues(transmitToo ? PURGE_RXCLEAR | PURGE_TXCLEAR : PURGE_RXCLEAR);
}

void SetAbort(bool abort) { AbortSignal().Set(abort); }

bool AbortIsSet() { return AbortSignal().IsSet(); }

int LastError() { return g_serial.m_nLastError; }

void NoteError(int error) { g_serial.m_nLastError = error; }

int PortGoneError(int error) {
    // An operation the driver aborted by itself (without the link's abort)
    // is either a removal or a line error on a port set to abort on errors:
    // the port itself tells them apart, as only a port still there can
    // report its error state (which also clears it, so the port works again).
    if (error == ERROR_OPERATION_ABORTED && !AbortIsSet()) {
        const int saved = g_serial.m_nLastError;
        const int answer = g_serial.ClearLineErrors();
        g_serial.m_nLastError = saved;
        return answer;
    }
    return IoErrorMeansPortGone(static_cast<DWORD>(error)) ? error : 0;
}

// A port in use by another program (ERROR_ACCESS_DENIED here) is still there.
bool OpenErrorMeansPortGone(int error) {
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

void CancelPendingIo() { g_serial.CancelPendingIo(); }

// GetTickCount rather than its 64-bit twin, which older systems lack; the
// unsigned difference stays right across its wrap after 49 days.
std::uint32_t NowMs() { return GetTickCount(); }

void PauseMs(std::uint32_t ms) { Sleep(ms); }

}  // namespace linkport
