// The serial link's operations as the download uses them, on any platform:
// one port at a time, opened on the chosen port name at a speed, with small
// operations that each finish or run out within a time limit. They are
// written once (serial/serial_link.cpp) over each platform's port
// (serial/link_port.h): on Windows the global port object g_serial
// (serial/serial_link.h), on a POSIX system a termios device
// (serial/posix/termios_link.h). Nothing here names a platform's types.
#pragma once

#include <cstdint>

extern int g_nBaudRate;       // chosen speed; 0 at start-up

// Opens the link's port on the chosen port name at `speed` (0: g_nBaudRate;
// anything but 9600, 19200, 38400, 57600 becomes 115200), 8N1, no flow
// control, reads that wait for every requested byte, both queues purged.
// 0 on success, -1 on failure (the port is then closed).
int OpenPort(int speed);
// The speed OpenPort(speed) opens at, on every platform.
int LinkSpeedFor(int speed);
// Closes the port once what was written has had its time on the wire (at
// most that of the last write: 90 ms for a packet at 115200 bit/s), so that
// nothing written is cut off; at once when the line is lost.
void ClosePort();
int ReopenPort();             // ClosePort, 100 ms pause, OpenPort(0)
int PortPurge();
// Chunks of at most 128 bytes, each with a time limit of 2000 ms; always 0.
int PortWrite(int count, const void* data);
int PortSendByte(int value);                   // low 8 bits; always 0
int PortReadByte(int timeoutMs);               // 0..255, or -1
// Reads and drops bytes until the line is silent for 1000 ms, and stops after
// 3000 ms in all whatever the device keeps sending.
void PortDrainInput();
// Throws away what is waiting in the receive queue (the transmit side is left
// alone), so that the next byte read is an answer to what is sent next.
// 0, or the system's error code.
int PortClearInput();

// Cutting the link from another thread while a worker may still be inside
// it: with the abort set, every link operation that would wait fails at once
// (an operation already waiting wakes up and is cancelled), a write not yet
// begun sends nothing (one under way is finished, within its time limit) and
// reads give -1. Clear it again before using the port yourself.
void SetPortAbort(bool abort);
// Whether the abort is set; any thread.
bool PortAbortIsSet();
// Whether the last PortWrite or PortSendByte did not go out: the abort
// refused it, the port was closed, or its connection was gone (also when the
// write itself found it gone: a packet cut there never reached the device
// whole). A write not refused went out whole, as far as the line moved. For
// the thread that wrote, right after it.
bool PortLastWriteRefused();

// True once the port's connection is gone: an operation failed with an error
// that means the device is no longer there (unplugged, removed by its
// driver, the line hung up), or the port could not be opened again because
// it is no longer there. The port is then closed: every operation fails at
// once and every write is refused, until an OpenPort succeeds, which clears
// it. For the thread that uses the port.
bool PortLineLost();
// The system's error that said the connection was gone (a Windows error
// code, or errno); 0 while it is not.
int PortLineLostError();
// Cancels an operation that a worker thread ended from outside left pending
// on the port, and waits until it has really finished. Call only when no
// other thread uses the port.
void PortCancelPendingIo();
