// The device's end of the link's port, for the link's contract tests
// (tests/serial/link_contract_test.cpp): natively a pseudo-terminal that the
// test holds (posix/), under Wine the virtual serial device (win32/). No
// check may depend on how the line groups bytes; every wait is bounded.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace linktest {

using Bytes = std::vector<unsigned char>;

// What the device does with the line.
struct Role {
    enum Kind { kSilent, kEcho, kSend, kDrip };
    Kind kind = kSilent;
    Bytes bytes;         // kSend: sent once `after` bytes came in (0: at once); kDrip: its byte
    int after = 0;
    int intervalMs = 0;  // kDrip: one byte every interval, from the first byte that
    int durationMs = 0;  // came in, for this long
};

inline Role Silent() { return Role(); }
inline Role Echo() {
    Role role;
    role.kind = Role::kEcho;
    return role;
}
inline Role SendAfter(const Bytes& bytes, int after) {
    Role role;
    role.kind = Role::kSend;
    role.bytes = bytes;
    role.after = after;
    return role;
}
inline Role Drip(unsigned char byte, int intervalMs, int durationMs) {
    Role role;
    role.kind = Role::kDrip;
    role.bytes = {byte};
    role.intervalMs = intervalMs;
    role.durationMs = durationMs;
    return role;
}

class Line {
public:
    virtual ~Line() = default;
    // What reached the device once `count` bytes have, or what has after a
    // generous wait.
    virtual Bytes Received(std::size_t count) = 0;
    // Of what reached it, the bytes that came while the line ran at `speed`
    // (after Received has waited for them).
    virtual Bytes ReceivedAt(int speed) = 0;
    // How many bytes the device has sent, once at least `count` (bounded wait).
    virtual std::size_t Sent(std::size_t count) = 0;
    // Whether the link's receive queue holds `count` bytes (bounded wait);
    // under Wine, with the port closed, what the device sent is taken as
    // queued.
    virtual bool LinkHolds(std::size_t count) = 0;
    // The device goes away: the line hangs up and its port is gone.
    virtual void Hangup() = 0;
};

// A device playing `role`, chosen as the link's port.
std::unique_ptr<Line> Attach(const Role& role);
// The link's port becomes a name with nothing behind it; what opening it
// fails with.
int ChooseNoSuchPort();
// Back to no port chosen and the speed of a program's start.
void ForgetPort();

}  // namespace linktest
