// The line and the receiver a simulated run meets: what stays the same for
// the whole run (the line's latency, the receiver's timers and habits), as
// opposed to the faults, which the choice source decides one by one. The
// exhaustive search runs every schedule on each profile of a table; random
// runs draw a profile from the whole range.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ksim {

// What a receiver's own timer counts from: the last byte it received (lrzsz's
// rx: a read with a time limit), or the last byte it sent (a bootloader that
// rearms its timer when it answers).
enum class TimerFrom { kLastByte, kLastAnswer };
// How a receiver answers a damaged packet, a packet cut short (its character
// time-out) or the silence of its own timer: NAK, its start byte (in CRC mode
// "C", as some bootloaders do; NAK in checksum mode), or not at all.
enum class BadReply { kNak, kStartByte, kSilent };
// A sound packet that is neither the expected block nor a copy of the last.
enum class OutOfStep { kNak, kIgnore, kCancel };
// What becomes of the bytes that arrive while the receiver writes flash.
enum class FlashInput { kKept, kLost, kFifo16 };

struct ReceiverProfile {
    std::string name;
    std::int64_t latencyUs = 0;          // each way
    bool paced = true;                   // false: a USB device that takes a packet at once, not at the line's pace
    std::int64_t ownTimerUs = 10000000;  // its own reply after silence; 0: none
    std::int64_t ownRepeatUs = 0;        // then every (0: the same)
    TimerFrom ownFrom = TimerFrom::kLastByte;
    BadReply ownReply = BadReply::kNak;  // what its own timer sends
    BadReply badReply = BadReply::kNak;  // how it answers a damaged or cut packet
    std::int64_t charTimeoutUs = 1000000;  // how long it waits for the rest of a packet
    std::int64_t startDelayUs = 150000;    // after the frame, before the first start byte
    std::int64_t startIntervalUs = 1000000;
    OutOfStep outOfStep = OutOfStep::kNak;
    int flashBlock = 0;                  // the block (from 1) written to flash before its ACK; -1 every block; 0 none
    std::int64_t flashUs = 0;
    FlashInput flashInput = FlashInput::kKept;

    std::string Describe() const;
};

// The profiles the exhaustive search runs on: the measured receivers (lrzsz's
// rx, a bootloader that answers with "C"), the receiver and line of a false
// success once found, and each boundary value of the ranges below on its own.
const std::vector<ReceiverProfile>& SearchedProfiles();
// A few of them for the search in the test command, which must stay short.
const std::vector<ReceiverProfile>& TestProfiles();

// A profile drawn from the whole range: latency 0, 1, 16 or 50 ms; the own
// timer 1, 2, 3, 4.5, 6, 7 or 10 s (or none), from the last byte or the last
// answer, repeating at the same or at 5 s; any replies; character time-out
// 0.05 to 2 s; start delay 0.05 to 1 s and interval 0.5 to 4.25 s; any
// out-of-step habit; a flash write of 0 to 4.5 s on one block or on all, with
// its input kept, lost or kept only up to a 16-byte FIFO.
ReceiverProfile RandomProfile(std::mt19937_64& random);

// lrzsz 0.12.21 `rx -X` as measured, and the bootloader that answers a
// damaged or missing block with "C".
ReceiverProfile LrzszRx();
ReceiverProfile CAnsweringBootloader();
// A receiver that once fooled the sender: CRC, its own NAK 6 s after the last
// byte received, silent on a damaged packet, a 0.95 s flash write on block 2,
// 50 ms of latency each way.
ReceiverProfile CrossingNakReceiver();

}  // namespace ksim
