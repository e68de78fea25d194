// CSerial: one Windows serial port device. It opens and closes the device,
// sets the line format, flow control, event mask, event character and read
// time-out mode, queries them, waits for a communications event and reads and
// writes bytes, each with optional overlapped I/O and a time-out.
//
// Every operation returns a code and also leaves it in m_nLastError: 0 for
// success, a Windows error code, or E_INVALIDARG for a mode out of range.
// Every operation but OpenDevice, CloseDevice and the destructor answers
// ERROR_INVALID_HANDLE (6) on a closed object.
//
// No lock: one thread at a time per object.
#pragma once

#include <windows.h>

class CSerial {
public:
    // Flow-control modes (ApplyFlowControl, QueryFlowControl).
    static constexpr int FLOW_NONE = 0;
    static constexpr int FLOW_HARDWARE = 1;
    static constexpr int FLOW_XONXOFF = 2;
    // Read time-out modes (ApplyReadMode).
    static constexpr int READ_IMMEDIATE = 0;       // a read returns what is there, possibly nothing
    static constexpr int READ_UNTIL_COMPLETE = 1;  // a read waits for every requested byte

    CSerial();
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Opens "\\.\" + name (a name beginning with a backslash is the path
    // itself; the path holds at most 127 characters, a longer one is refused
    // with ERROR_FILENAME_EXCED_RANGE). Queue sizes 0 and 0 leave the
    // driver's sizes alone. 1247 when already open; the device then stays as
    // it was.
    virtual int OpenDevice(const char* name, DWORD inputQueueSize, DWORD outputQueueSize,
                           bool overlapped);
    virtual int CloseDevice();  // always 0
    virtual int ApplyLineFormat(DWORD baudRate, BYTE byteSize, BYTE parity, BYTE stopBits);
    virtual int ApplyEventCharacter(char character, bool addToMask);
    virtual int ApplyEventMask(DWORD mask);
    // AwaitCommEvent, WriteText, WriteBytes and ReadBytes: with the caller's
    // OVERLAPPED a pending operation returns 0 at once and completes on that
    // record. Without one, the object's own record is used and the call waits
    // up to timeoutMs (INFINITE: no limit); on a time-out the operation is
    // cancelled and, once the driver has let go of it, ERROR_TIMEOUT (1460)
    // is returned, unless it had finished meanwhile (then 0). A driver that
    // has not let go 2000 ms after the cancel gets the port closed (which
    // ends the operation) and the same code. An object
    // opened without overlapped I/O refuses a record or a finite time-out
    // with ERROR_INVALID_FUNCTION (1). A null count pointer is allowed.
    virtual int AwaitCommEvent(OVERLAPPED* overlapped, DWORD timeoutMs);
    virtual int ApplyFlowControl(int mode);
    virtual int ApplyReadMode(int mode);
    virtual int QueryBaudRate();        // -1 on failure
    virtual int QueryByteSize();        // -1 on failure
    virtual int QueryParity();          // -1 on failure
    virtual int QueryStopBits();        // -1 on failure
    virtual int QueryFlowControl();     // -1 on failure
    virtual DWORD QueryEventMask();     // the mask last applied; 0 on failure
    virtual char QueryEventCharacter(); // NUL on failure
    virtual int WriteText(const char* text, DWORD* written, OVERLAPPED* overlapped,
                          DWORD timeoutMs);
    virtual int WriteBytes(const void* data, DWORD count, DWORD* written,
                           OVERLAPPED* overlapped, DWORD timeoutMs);
    virtual int ReadBytes(void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped,
                          DWORD timeoutMs);

    // Empties the driver queues that `flags` name (PURGE_RXCLEAR,
    // PURGE_TXCLEAR); a pending operation is left alone. A code.
    int PurgeQueues(DWORD flags);
    // Reads and clears the port's error state; a port whose device is gone
    // cannot, and its code says why. A code.
    int ClearLineErrors();

    bool IsOpen() const { return m_hPort != nullptr; }
    // Whether the open port was opened for overlapped I/O, so that its own
    // waits can be bounded.
    bool IsOverlapped() const { return m_hIoEvent != nullptr; }
    // The open device and the event of the own overlapped operations (null
    // while closed): for a caller that waits on its own OVERLAPPED record
    // with GetOverlappedResult, or inspects the port. The object keeps them:
    // never closed by anyone else.
    HANDLE Handle() const { return m_hPort; }
    HANDLE IoEvent() const { return m_hIoEvent; }

    // How the settings read from and written to a DCB: the rules behind
    // QueryParity, QueryFlowControl and ApplyFlowControl.
    static int ParityOf(const DCB& dcb);
    static int FlowControlOf(const DCB& dcb);
    static bool SetFlowControlFields(DCB& dcb, int mode);  // false: mode out of range, dcb untouched

    // An event, owned by someone else, that cuts short the object's own waits:
    // when it is signalled, a waiting operation cancels its I/O, waits until
    // the cancel has taken hold (within the bound above) and answers
    // ERROR_OPERATION_ABORTED (995).
    // Null (the default) means none.
    void SetCancelEvent(HANDLE cancelEvent) { m_hCancelEvent = cancelEvent; }
    HANDLE CancelEvent() const { return m_hCancelEvent; }

    // For a thread other than the one that started the object's own
    // overlapped operation (which was ended from outside): cancels every I/O
    // on the port and waits until the operation on the internal OVERLAPPED
    // record has finished. Nothing to do on a closed object.
    void CancelPendingIo();

    // The object's state that others read: the code the dialog words when a
    // port could not be opened, and the event word and mask of the last
    // calls. The handles below are the object's own: opened and closed only
    // here (CloseHandles).
    int m_nLastError;     // code of the last operation
    DWORD m_dwEvents;     // event word reported by WaitCommEvent
    DWORD m_dwCommMask;   // event mask last applied by ApplyEventMask

private:
    enum class IoKind { CommEvent, Write, Read };
    struct IoRequest;

    int Store(int code);
    int StoreLastError();
    bool BeginOperation();  // 0 into m_nLastError; false (and 6 stored) when closed
    bool ReadState(DCB& dcb);
    bool QueryState(DCB& dcb);  // BeginOperation and ReadState, the failure stored
    int RunIo(const IoRequest& request, OVERLAPPED* overlapped, DWORD timeoutMs);
    BOOL IssueIo(const IoRequest& request, OVERLAPPED* overlapped);
    DWORD WaitForInternalIo(DWORD timeoutMs);
    // True once the driver has let go of the internal record; false when it
    // still holds it after limitMs.
    bool AwaitInternalRecord(DWORD limitMs);
    int FinishCancelled(int cancelCode, DWORD* done);
    void CloseHandles();

    HANDLE m_hPort;       // the open device; null while closed
    HANDLE m_hIoEvent;    // manual-reset event of the own overlapped operations; null without
    // The own overlapped operations keep their record and their fallback
    // counter here, not on a caller's stack: a cancelled operation may still
    // write to them after its wait has ended.
    OVERLAPPED m_ovInternal;
    DWORD m_dwInternalCount;
    HANDLE m_hCancelEvent;  // not owned
};
