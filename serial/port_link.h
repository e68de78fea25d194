// The serial link's operations as the download uses them, on any platform:
// one port at a time, opened on the chosen port name at a speed, with small
// operations that each finish or run out within a time limit. Windows keeps
// them on its global port object (serial/serial_link.h); a POSIX system on a
// termios device (serial/posix/). Nothing here names a platform's types.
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
// Whether the abort refused the last PortWrite or PortSendByte, so that
// nothing of it went out (a write the abort did not refuse went out whole,
// as far as the line moved). For the thread that wrote, right after it.
bool PortLastWriteRefused();
// Cancels an operation that a worker thread ended from outside left pending
// on the port, and waits until it has really finished. Call only when no
// other thread uses the port.
void PortCancelPendingIo();
