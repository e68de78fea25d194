#include "serial/serial_port.h"

#include <cstring>

namespace {

// The device path buffer: "\\.\" and the name, or a name that is a path
// itself, with room for the terminating NUL.
constexpr size_t kDevicePathSize = 128;
constexpr char kDevicePrefix[] = "\\\\.\\";

// OpenDevice listens for received characters, breaks and line errors until
// its caller chooses a mask of its own.
constexpr DWORD kOpenEventMask = EV_RXCHAR | EV_BREAK | EV_ERR;
static_assert(kOpenEventMask == 193, "event mask at open");

// The record sizes the port services expect (the same for 32 and 64 bits).
static_assert(sizeof(DCB) == 28, "DCB size");
static_assert(sizeof(COMMCONFIG) == 52, "COMMCONFIG size");

// How long CancelPendingIo waits for an orphaned operation to finish. Long
// enough for any cancel to take hold; the bound only matters when the record
// says "pending" although its operation never reached the driver.
constexpr DWORD kOrphanWaitMs = 2000;
// How often a wait for the internal record looks at it again.
constexpr DWORD kRecordPollMs = 20;

// How long an operation that was cancelled (time-out or cancel event) may
// take to let go of the object's record. Every driver seen lets go at once;
// the bound keeps one that does not from holding its caller for ever.
constexpr DWORD kCancelHoldMs = 2000;

// Fills `path`; 0, or the code that refuses the name. A name that does not
// fit is refused rather than cut short: a shortened name could be another
// device's.
int BuildDevicePath(const char* name, char (&path)[kDevicePathSize]) {
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    const bool nameIsPath = name[0] == '\\';
    const size_t prefixLength = nameIsPath ? 0 : sizeof kDevicePrefix - 1;
    const size_t nameLength = std::strlen(name);
    if (prefixLength + nameLength >= kDevicePathSize) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(path, kDevicePrefix, prefixLength);
    std::memcpy(path + prefixLength, name, nameLength);
    return 0;
}

}  // namespace

// One request of the three overlapped operations, with the arguments that
// differ between them.
struct CSerial::IoRequest {
    IoKind kind;
    const void* writeData;  // Write
    void* readBuffer;       // Read
    DWORD count;            // Write, Read
    DWORD* done;            // never null: the caller's counter or the internal one
};

CSerial::CSerial()
    : m_nLastError(0),
      m_dwEvents(0),
      m_dwCommMask(0),
      m_hPort(nullptr),
      m_hIoEvent(nullptr),
      m_ovInternal(),
      m_dwInternalCount(0),
      m_hCancelEvent(nullptr) {}

CSerial::~CSerial() {
    if (IsOpen()) CloseHandles();
}

int CSerial::Store(int code) {
    m_nLastError = code;
    return code;
}

int CSerial::StoreLastError() { return Store(static_cast<int>(GetLastError())); }

bool CSerial::BeginOperation() {
    m_nLastError = 0;
    if (IsOpen()) return true;
    Store(ERROR_INVALID_HANDLE);
    return false;
}

bool CSerial::ReadState(DCB& dcb) {
    dcb = DCB();
    dcb.DCBlength = sizeof(DCB);
    return GetCommState(m_hPort, &dcb) != FALSE;
}

bool CSerial::QueryState(DCB& dcb) {
    if (!BeginOperation()) return false;
    if (ReadState(dcb)) return true;
    StoreLastError();
    return false;
}

void CSerial::CloseHandles() {
    // Nothing useful can be done when closing fails: the handles are gone
    // for this object either way.
    if (m_hIoEvent != nullptr) {
        CloseHandle(m_hIoEvent);
        m_hIoEvent = nullptr;
    }
    CloseHandle(m_hPort);
    m_hPort = nullptr;
}

// ---------------------------------------------------------------------------
// Opening and closing

int CSerial::OpenDevice(const char* name, DWORD inputQueueSize, DWORD outputQueueSize,
                        bool overlapped) {
    m_nLastError = 0;
    if (IsOpen()) return Store(ERROR_ALREADY_INITIALIZED);

    char path[kDevicePathSize] = {};
    const int pathError = BuildDevicePath(name, path);
    if (pathError != 0) return Store(pathError);

    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return StoreLastError();
    m_hPort = port;

    if (overlapped) {
        m_hIoEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (m_hIoEvent == nullptr) {
            const int error = static_cast<int>(GetLastError());
            CloseHandles();
            return Store(error);
        }
    }

    if (inputQueueSize != 0 || outputQueueSize != 0) {
        if (!SetupComm(m_hPort, inputQueueSize, outputQueueSize)) {
            const int error = static_cast<int>(GetLastError());
            CloseDevice();
            return Store(error);
        }
    }

    // The mask's result is not tested: a port without event support still
    // reads and writes. The read mode's code is what the open reports.
    ApplyEventMask(kOpenEventMask);
    ApplyReadMode(READ_IMMEDIATE);

    // The port's own defaults, looked up by the name the caller gave. The
    // caller sets what it relies on afterwards, so neither a missing default
    // nor a refused one is a failure of the open.
    COMMCONFIG config = {};
    config.dwSize = sizeof(COMMCONFIG);
    DWORD size = sizeof(COMMCONFIG);
    if (GetDefaultCommConfigA(name, &config, &size)) SetCommConfig(m_hPort, &config, size);

    return m_nLastError;
}

int CSerial::CloseDevice() {
    m_nLastError = 0;
    if (IsOpen()) CloseHandles();
    return 0;
}

// ---------------------------------------------------------------------------
// Settings

int CSerial::ApplyLineFormat(DWORD baudRate, BYTE byteSize, BYTE parity, BYTE stopBits) {
    if (!BeginOperation()) return m_nLastError;
    DCB dcb;
    if (!ReadState(dcb)) return StoreLastError();
    dcb.BaudRate = baudRate;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fParity = parity != NOPARITY ? 1 : 0;
    if (!SetCommState(m_hPort, &dcb)) return StoreLastError();
    return 0;
}

int CSerial::ApplyEventCharacter(char character, bool addToMask) {
    if (!BeginOperation()) return m_nLastError;
    DCB dcb;
    if (!ReadState(dcb)) return StoreLastError();
    dcb.EvtChar = character;
    // The flag is added to the mask, never counted twice into it.
    if (addToMask) ApplyEventMask(QueryEventMask() | EV_RXFLAG);
    if (!SetCommState(m_hPort, &dcb)) return StoreLastError();
    return m_nLastError;  // the mask step's code
}

int CSerial::ApplyEventMask(DWORD mask) {
    if (!BeginOperation()) return m_nLastError;
    if (!SetCommMask(m_hPort, mask)) return StoreLastError();
    m_dwCommMask = mask;
    return 0;
}

namespace {

// The DCB fields that each flow-control mode sets; every other field stays.
struct FlowControlFields {
    DWORD outxCtsFlow, outxDsrFlow, dtrControl, rtsControl, outX, inX;
};
const FlowControlFields kFlowControlModes[] = {
    /* FLOW_NONE     */ {0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
    /* FLOW_HARDWARE */ {1, 1, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, 0},
    /* FLOW_XONXOFF  */ {0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1},
};

}  // namespace

bool CSerial::SetFlowControlFields(DCB& dcb, int mode) {
    if (mode < FLOW_NONE || mode > FLOW_XONXOFF) return false;
    const FlowControlFields& fields = kFlowControlModes[mode];
    dcb.fOutxCtsFlow = fields.outxCtsFlow;
    dcb.fOutxDsrFlow = fields.outxDsrFlow;
    dcb.fDtrControl = fields.dtrControl;
    dcb.fRtsControl = fields.rtsControl;
    dcb.fOutX = fields.outX;
    dcb.fInX = fields.inX;
    return true;
}

int CSerial::ApplyFlowControl(int mode) {
    if (!BeginOperation()) return m_nLastError;
    DCB dcb;
    if (!ReadState(dcb)) return StoreLastError();
    if (!SetFlowControlFields(dcb, mode)) return Store(static_cast<int>(E_INVALIDARG));
    if (!SetCommState(m_hPort, &dcb)) return StoreLastError();
    return 0;
}

int CSerial::ApplyReadMode(int mode) {
    if (!BeginOperation()) return m_nLastError;
    COMMTIMEOUTS timeouts = {};
    if (!GetCommTimeouts(m_hPort, &timeouts)) return StoreLastError();
    switch (mode) {
    case READ_IMMEDIATE:
        timeouts.ReadIntervalTimeout = MAXDWORD;
        break;
    case READ_UNTIL_COMPLETE:
        timeouts.ReadIntervalTimeout = 0;
        break;
    default:
        return Store(static_cast<int>(E_INVALIDARG));
    }
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(m_hPort, &timeouts)) return StoreLastError();
    return 0;
}

int CSerial::PurgeQueues(DWORD flags) {
    if (!BeginOperation()) return m_nLastError;
    if (!PurgeComm(m_hPort, flags)) return StoreLastError();
    return 0;
}

int CSerial::ClearLineErrors() {
    if (!BeginOperation()) return m_nLastError;
    DWORD lineErrors = 0;
    if (!ClearCommError(m_hPort, &lineErrors, nullptr)) return StoreLastError();
    return 0;
}

// ---------------------------------------------------------------------------
// Queries

int CSerial::QueryBaudRate() {
    DCB dcb;
    return QueryState(dcb) ? static_cast<int>(dcb.BaudRate) : -1;
}

int CSerial::QueryByteSize() {
    DCB dcb;
    return QueryState(dcb) ? dcb.ByteSize : -1;
}

int CSerial::ParityOf(const DCB& dcb) {
    // With parity checking off the Parity byte has no effect on the line.
    return dcb.fParity ? dcb.Parity : NOPARITY;
}

int CSerial::FlowControlOf(const DCB& dcb) {
    // The line-control modes decide; fOutxCtsFlow and fOutxDsrFlow do not.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        return FLOW_HARDWARE;
    if (dcb.fOutX && dcb.fInX) return FLOW_XONXOFF;
    return FLOW_NONE;
}

int CSerial::QueryParity() {
    DCB dcb;
    return QueryState(dcb) ? ParityOf(dcb) : -1;
}

int CSerial::QueryStopBits() {
    DCB dcb;
    return QueryState(dcb) ? dcb.StopBits : -1;
}

int CSerial::QueryFlowControl() {
    DCB dcb;
    return QueryState(dcb) ? FlowControlOf(dcb) : -1;
}

DWORD CSerial::QueryEventMask() {
    if (!BeginOperation()) return 0;
    return m_dwCommMask;
}

char CSerial::QueryEventCharacter() {
    DCB dcb;
    return QueryState(dcb) ? dcb.EvtChar : '\0';
}

// ---------------------------------------------------------------------------
// Events, writes and reads

int CSerial::AwaitCommEvent(OVERLAPPED* overlapped, DWORD timeoutMs) {
    m_nLastError = 0;
    const IoRequest request = {IoKind::CommEvent, nullptr, nullptr, 0, &m_dwInternalCount};
    return RunIo(request, overlapped, timeoutMs);
}

int CSerial::WriteText(const char* text, DWORD* written, OVERLAPPED* overlapped,
                       DWORD timeoutMs) {
    if (text == nullptr) text = "";  // nothing to send rather than a crash
    return WriteBytes(text, static_cast<DWORD>(std::strlen(text)), written, overlapped,
                      timeoutMs);
}

int CSerial::WriteBytes(const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped,
                        DWORD timeoutMs) {
    m_nLastError = 0;
    DWORD* done = written != nullptr ? written : &m_dwInternalCount;
    *done = 0;
    const IoRequest request = {IoKind::Write, data, nullptr, count, done};
    return RunIo(request, overlapped, timeoutMs);
}

int CSerial::ReadBytes(void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped,
                       DWORD timeoutMs) {
    m_nLastError = 0;
    DWORD* done = read != nullptr ? read : &m_dwInternalCount;
    *done = 0;
    const IoRequest request = {IoKind::Read, nullptr, buffer, count, done};
    return RunIo(request, overlapped, timeoutMs);
}

BOOL CSerial::IssueIo(const IoRequest& request, OVERLAPPED* overlapped) {
    switch (request.kind) {
    case IoKind::CommEvent:
        return WaitCommEvent(m_hPort, &m_dwEvents, overlapped);
    case IoKind::Write:
        return WriteFile(m_hPort, request.writeData, request.count, request.done, overlapped);
    case IoKind::Read:
        return ReadFile(m_hPort, request.readBuffer, request.count, request.done, overlapped);
    }
    return FALSE;
}

int CSerial::RunIo(const IoRequest& request, OVERLAPPED* overlapped, DWORD timeoutMs) {
    if (!IsOpen()) return Store(ERROR_INVALID_HANDLE);

    if (m_hIoEvent == nullptr) {
        // A port opened for blocking I/O can neither hand over a record nor
        // bound its wait.
        if (overlapped != nullptr || timeoutMs != INFINITE) return Store(ERROR_INVALID_FUNCTION);
        if (!IssueIo(request, nullptr)) return StoreLastError();
        return 0;
    }

    OVERLAPPED* used = overlapped;
    if (used == nullptr) {
        m_ovInternal = OVERLAPPED();
        m_ovInternal.hEvent = m_hIoEvent;
        used = &m_ovInternal;
    }

    if (IssueIo(request, used)) {
        // Done already: signal the record's event as a completion would, so
        // that a caller waiting on its own record does not wait in vain.
        if (used->hEvent != nullptr) SetEvent(used->hEvent);  // failure: no waiter to wake
        return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return Store(static_cast<int>(error));
    if (overlapped != nullptr) return 0;  // the caller waits on its own record

    switch (WaitForInternalIo(timeoutMs)) {
    case WAIT_OBJECT_0:
        if (request.kind == IoKind::CommEvent) return 0;
        if (!GetOverlappedResult(m_hPort, &m_ovInternal, request.done, FALSE))
            return StoreLastError();
        return 0;
    case WAIT_OBJECT_0 + 1:
        return FinishCancelled(ERROR_OPERATION_ABORTED, request.done);
    case WAIT_TIMEOUT:
        return FinishCancelled(ERROR_TIMEOUT, request.done);
    default:
        return FinishCancelled(static_cast<int>(GetLastError()), request.done);
    }
}

DWORD CSerial::WaitForInternalIo(DWORD timeoutMs) {
    if (m_hCancelEvent == nullptr) return WaitForSingleObject(m_hIoEvent, timeoutMs);
    // The operation's own event comes first: when both are signalled the
    // finished operation wins over the cancel.
    const HANDLE events[2] = {m_hIoEvent, m_hCancelEvent};
    return WaitForMultipleObjects(2, events, FALSE, timeoutMs);
}

int CSerial::FinishCancelled(int cancelCode, DWORD* done) {
    // CancelIo fails only when nothing of this thread is pending any more;
    // the wait below then returns at once.
    CancelIo(m_hPort);
    // The record, the counter and the caller's buffer stay in use until the
    // driver has let go of the operation: wait for that before returning,
    // within a bound like every other wait on the line.
    if (!AwaitInternalRecord(kCancelHoldMs)) {
        // The driver keeps the operation: the record cannot serve another
        // one. Closing the port ends every operation on it, and every later
        // call answers at once that the port is closed.
        CloseHandles();
        return Store(cancelCode);
    }
    if (GetOverlappedResult(m_hPort, &m_ovInternal, done, FALSE)) {
        // It finished before the cancel took hold; its bytes are real.
        return 0;
    }
    return Store(cancelCode);
}

void CSerial::CancelPendingIo() {
    if (!IsOpen()) return;
    // CancelIoEx, unlike CancelIo, reaches operations that another thread
    // started. It fails with ERROR_NOT_FOUND when nothing is pending, which
    // is just as good.
    CancelIoEx(m_hPort, nullptr);
    if (m_hIoEvent == nullptr) return;
    // Wait until the driver has let go of the internal record. The record can
    // read "pending" with no request behind it when its thread ended inside
    // the read or write call, after the record was marked and before the
    // request reached the driver: hence the bound. Not examined: past it
    // there is nothing more to wait for.
    AwaitInternalRecord(kOrphanWaitMs);
}

bool CSerial::AwaitInternalRecord(DWORD limitMs) {
    // The record itself says when the driver has let go; its event only
    // wakes the wait early. The count of polls bounds the loop even when the
    // event is already set and each wait returns at once.
    for (DWORD waited = 0; !HasOverlappedIoCompleted(&m_ovInternal); waited += kRecordPollMs) {
        if (waited >= limitMs) return false;
        WaitForSingleObject(m_hIoEvent, kRecordPollMs);  // the loop re-reads the record
    }
    return true;
}
