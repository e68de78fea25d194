// What the serial link (serial/serial_link.cpp) asks of a platform: its one
// port and a few small operations on it, each finished or run out within its
// time limit. The link's behaviour (chunked writes, the drain, the reopen,
// the abort, the lost line, refused writes) is written once over these;
// serial/win32/ and serial/posix/ implement them. Error codes are the
// system's own (Windows error codes, errno values).
#pragma once

#include <cstdint>

namespace linkport {

// The codes the link itself records in the platform's terms.
struct ErrorCodes {
    int timedOut;  // a wait ran out
    int aborted;   // the abort refused or woke the operation
    int closed;    // the port is not open
};
const ErrorCodes& Codes();

// Opens the chosen port at `speed` (one of the link's speeds), 8N1, no flow
// control, and throws away what came in before. 0, or the system's error
// (the port is then closed and the error is the last error).
int Open(int speed);
bool IsOpen();
// Closes an open port and sets the last error to 0; a closed one is left
// as it is, its last error too.
void Close();

// Writes the whole chunk within limitMs, or gives the error that stopped
// it (timedOut when the line did not take it in time). Not cut short by the
// abort: a packet cut in the middle would swallow the cancel that follows.
// Only for an open port.
int WriteChunk(const unsigned char* data, int count, int limitMs);
// Reads one byte within timeoutMs (<0: no limit); woken by the abort. True
// when a byte came; otherwise `error` says why (0: the read ended without
// one). Only for an open port.
bool ReadByte(unsigned char& byte, int timeoutMs, int& error);
// Throws away the receive queue, and the transmit queue too when asked. 0
// or the system's error. Only for an open port.
int Purge(bool transmitToo);

// The abort, for any thread: set, it wakes every waiting read.
void SetAbort(bool abort);
bool AbortIsSet();

// The code of the link's last operation, and the link's own refusals.
int LastError();
void NoteError(int error);

// Whether an operation on the open port that failed with `error` found its
// device gone: the error to record for it, or 0 when the device is still
// there (a time-out, the abort, a line error it recovered from).
int PortGoneError(int error);
// Whether a failed Open means the port is no longer there (rather than in
// use or refusing a setting).
bool OpenErrorMeansPortGone(int error);

// Cancels an operation that a thread ended from outside left pending, and
// waits until it has really finished. Only when no other thread uses the port.
void CancelPendingIo();

// The platform's steady milliseconds (wrapping; differences stay right) and
// a pause.
std::uint32_t NowMs();
void PauseMs(std::uint32_t ms);

}  // namespace linkport
