// The serial link: the one global port object and the small operations that
// the download uses on it. All of them work on g_serial, which is for one
// thread at a time.
#pragma once

#include "framework/afx_string.h"
#include "serial/serial_port.h"

extern CSerial g_serial;      // closed at start-up, closed by its destructor at exit
extern CString g_strPort;     // chosen port name, e.g. "COM3"; kept by the main dialog
extern int g_nBaudRate;       // chosen speed; 0 at start-up

// Opens g_serial on g_strPort at `speed` (0: g_nBaudRate; anything but 9600,
// 19200, 38400, 57600 becomes 115200), 8N1, no flow control, reads that wait
// for every requested byte, both queues purged. 0 on success, -1 on failure
// (g_serial is then closed).
int OpenPort(int speed);
void ClosePort();
int ReopenPort();             // ClosePort, 100 ms pause, OpenPort(0)
int PortPurge();
// Chunks of at most 128 bytes, each with a time limit of 2000 ms; always 0.
int PortWrite(int count, const void* data);
// PortWrite's steps on any port object; PortWrite is this on g_serial. Each
// chunk is copied into the link's own buffer before it is written.
int PortWriteOn(CSerial& port, int count, const void* data);
int PortSendByte(int value);                   // low 8 bits; always 0
int PortReadByte(int timeoutMs);               // 0..255, or -1
// Reads and drops bytes until the line is silent for 1000 ms, and stops after
// 3000 ms in all whatever the device keeps sending.
void PortDrainInput();
// Throws away what is waiting in the receive queue (the transmit side is left
// alone), so that the next byte read is an answer to what is sent next.
// 0, or the Windows error code (also in g_serial.m_nLastError).
int PortClearInput();

// Cutting the link from the user-interface thread while a worker may still be
// inside it: with the abort set, every link operation that would wait fails at
// once (an operation already waiting wakes up and is cancelled), a write not
// yet begun sends nothing (one under way is finished, within its time limit)
// and reads give -1. Clear it again before using the port yourself.
void SetPortAbort(bool abort);
// Whether the abort is set; any thread.
bool PortAbortIsSet();
// Cancels an operation that a worker thread ended from outside left pending on
// g_serial, and waits until it has really finished. Call only when no other
// thread uses g_serial.
void PortCancelPendingIo();
