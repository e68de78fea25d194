// The serial link's behaviour (serial/port_link.h), the same on every
// platform, over the platform's port operations (serial/link_port.h).
#include "serial/port_link.h"

#include <algorithm>
#include <atomic>

#include "serial/link_chunks.h"
#include "serial/link_port.h"

int g_nBaudRate = 0;

namespace {

// PortDrainInput stops after this much silence ...
constexpr std::uint32_t kDrainSilenceMs = 1000;
// ... and in any case after this long: a device that keeps talking (a boot
// log, a start byte every half second) must not hold the run for ever.
constexpr std::uint32_t kDrainLimitMs = 3000;
constexpr std::uint32_t kReopenPauseMs = 100;  // between closing and reopening
// How long one chunk of a write may take to reach the driver: 128 bytes need
// 133 ms at 9600 bit/s, so only a line that does not move at all reaches it.
constexpr int kChunkWriteLimitMs = 2000;

// What the link wrote and has not seen leave the wire. A write returns once
// the driver has taken its bytes, and they go out at the line's speed after
// that; closing the port (or reopening it, which purges its queues or
// changes its speed) before they have gone would cut them off, so the close
// waits for them. The driver's queue cannot be asked on every line (a
// pseudo-terminal's never), so the time is reckoned from what was written
// and the speed: 10 bits a byte.
struct WireReckoning {
    int speed = 0;               // of the open port
    bool busy = false;           // bytes may still be on their way
    std::uint32_t freeAtMs = 0;  // when the last of them has gone, on linkport::NowMs
};
WireReckoning s_wire;

// The most that can still be on its way when a write begins: one whole
// packet (1029 bytes). Nothing sends more before the device has answered,
// and a device answers only what it has taken. More reckoned than that would
// be the time of bytes that a device faster than the line (a USB device whose
// serial port is only a name, which takes a 300 KiB image in a second or
// two) has long had: the close would wait for a wire that is not there.
constexpr long long kMostBytesOnTheWay = 1029;

long long WireMs(long long bytes) { return (bytes * 10 * 1000 + s_wire.speed - 1) / s_wire.speed; }

void NoteWritten(int count) {
    if (count <= 0 || s_wire.speed <= 0) return;
    const std::uint32_t now = linkport::NowMs();
    const std::int32_t stillGoingMs = s_wire.busy ? static_cast<std::int32_t>(s_wire.freeAtMs - now) : 0;
    const long long onTheWayMs = std::min<long long>(std::max<std::int32_t>(stillGoingMs, 0), WireMs(kMostBytesOnTheWay));
    s_wire.freeAtMs = now + static_cast<std::uint32_t>(onTheWayMs + WireMs(count));
    s_wire.busy = true;
}

// Waits until what was written has had its time on the wire: at most the
// time of a packet of 1029 bytes and the last write (90 ms for the packet at
// 115200 bit/s).
void AwaitWrittenBytesGone() {
    if (!s_wire.busy) return;
    s_wire.busy = false;
    const std::int32_t left = static_cast<std::int32_t>(s_wire.freeAtMs - linkport::NowMs());
    if (left > 0) linkport::PauseMs(static_cast<std::uint32_t>(left));
}

// The error that said the port's connection was gone; 0 while it is not.
std::atomic<int> s_lostError{0};
// Whether the last PortWrite did not go out; for the thread that wrote.
bool s_lastWriteRefused = false;

// With the abort set the link refuses instead of touching the port.
bool RefusedByAbort() {
    if (!linkport::AbortIsSet()) return false;
    linkport::NoteError(linkport::Codes().aborted);
    return true;
}

// A closed port (never opened, or closed when its connection went) takes
// nothing and gives nothing.
bool RefusedAsClosed() {
    if (linkport::IsOpen()) return false;
    linkport::NoteError(linkport::Codes().closed);
    return true;
}

// The connection is gone: the port is closed at once, so that every later
// operation fails without touching a device that is not there (and the
// system can let the removed device go), until it is opened afresh.
void LoseLine(int error) {
    s_lostError = error;
    s_wire.busy = false;  // nothing more leaves a line that is gone
    ClosePort();
    linkport::NoteError(error);
}

// Whether an operation on the open port that failed with `error` found its
// device gone; if so the line is lost. The link's own refusals and
// time-outs never do.
bool LoseLineIfGone(int error) {
    if (error == 0 || !linkport::IsOpen()) return false;
    const int goneError = linkport::PortGoneError(error);
    if (goneError == 0) return false;
    LoseLine(goneError);
    return true;
}

// One byte, or false: none in time, refused, aborted, or the line lost.
bool ReadOneByte(int timeoutMs, unsigned char& byte) {
    if (RefusedByAbort() || RefusedAsClosed()) return false;
    int error = 0;
    if (linkport::ReadByte(byte, timeoutMs, error)) return true;
    LoseLineIfGone(error);
    return false;
}

// PortWrite's steps; false when the write was refused before anything of it
// was begun. `failure` receives the error of the chunk that stopped it, or 0.
bool WriteWhole(int count, const void* data, int& failure) {
    failure = 0;
    if (data == nullptr) return true;  // nothing to send
    // A write goes out whole or not at all. With the abort set nothing is
    // begun; a write under way is finished: a receiver takes whatever follows
    // a cut packet for the rest of that packet, and would never see the
    // cancel that the closing steps send after it. The time limit of each
    // chunk bounds the write.
    if (RefusedByAbort() || RefusedAsClosed()) return false;
    // A chunk the line has not taken within its limit means the line does
    // not move (a device that stopped reading): the rest is dropped. The
    // code stays the last error; callers of the link do not test it.
    WriteInChunks(static_cast<const unsigned char*>(data), count, [&failure](const unsigned char* chunk, int size) {
        failure = linkport::WriteChunk(chunk, size, kChunkWriteLimitMs);
        if (failure == 0) NoteWritten(size);
        return failure == 0;
    });
    return true;
}

}  // namespace

int OpenPort(int speed) {
    const int lineSpeed = LinkSpeedFor(speed);
    ClosePort();
    const int error = linkport::Open(lineSpeed);
    if (error == 0) {
        s_lostError = 0;
        s_wire.speed = lineSpeed;
        return 0;
    }
    // A port that is no longer there (the device went while the port was
    // closed for a reopen) has lost its connection as much as one that
    // hangs up while open.
    if (linkport::OpenErrorMeansPortGone(error)) s_lostError = error;
    return -1;
}

void ClosePort() {
    // A packet cut by a cancel is finished on the wire before the port goes:
    // the CAN bytes that follow it must reach the receiver where a packet
    // begins, the only place it looks for them.
    if (linkport::IsOpen()) AwaitWrittenBytesGone();
    linkport::Close();
}

int ReopenPort() {
    ClosePort();
    linkport::PauseMs(kReopenPauseMs);
    return OpenPort(0);
}

int PortPurge() {
    if (RefusedAsClosed()) return linkport::LastError();
    // Both queues; a pending operation is left alone.
    return linkport::Purge(true);
}

int PortWrite(int count, const void* data) {
    int failure = 0;
    const bool begun = WriteWhole(count, data, failure);
    // A write that found the connection gone never reached the device whole.
    const bool lost = begun && LoseLineIfGone(failure);
    // Read again by the sender right after the write, on the same thread.
    s_lastWriteRefused = !begun || lost;
    return 0;
}

bool PortLastWriteRefused() { return s_lastWriteRefused; }

int PortSendByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return PortWrite(1, &byte);
}

int PortReadByte(int timeoutMs) {
    unsigned char byte = 0;
    if (!ReadOneByte(timeoutMs, byte)) return -1;
    return byte;
}

void PortDrainInput() {
    const std::uint32_t started = linkport::NowMs();
    unsigned char byte = 0;
    for (;;) {
        const std::uint32_t elapsed = linkport::NowMs() - started;
        if (elapsed >= kDrainLimitMs) return;
        const std::uint32_t wait = std::min(kDrainSilenceMs, kDrainLimitMs - elapsed);
        if (!ReadOneByte(static_cast<int>(wait), byte)) return;
        // the byte is dropped
    }
}

int PortClearInput() {
    if (RefusedByAbort() || RefusedAsClosed()) return linkport::LastError();
    // The receive queue only: what is still on its way out must go out.
    const int error = linkport::Purge(false);
    LoseLineIfGone(error);
    return error;
}

bool PortLineLost() { return s_lostError != 0; }

int PortLineLostError() { return s_lostError; }

void SetPortAbort(bool abort) { linkport::SetAbort(abort); }

bool PortAbortIsSet() { return linkport::AbortIsSet(); }

void PortCancelPendingIo() { linkport::CancelPendingIo(); }
