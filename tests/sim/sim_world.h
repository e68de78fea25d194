// The simulated world a download runs in: a clock in virtual microseconds
// with its queue of timed events, the sender's port (what the serial link's
// operations act on), the line to the receiver and back, a record of every
// unit the sender wrote, and a readable trace. Single-threaded and
// deterministic: the sender's blocking calls move the clock, and every event
// due on the way runs in order of time (ties in order of scheduling).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "tests/sim/sim_choices.h"
#include "tests/sim/sim_profile.h"

namespace ksim {

constexpr std::int64_t kMs = 1000;      // microseconds
constexpr std::int64_t kSecond = 1000000;
constexpr int kTransferSpeed = 115200;

// Microseconds a byte takes on the line at `speed` bit/s (start, 8 data, stop).
std::int64_t ByteTimeUs(int speed);

// What the sender wrote in one call, as it went out.
struct WireUnit {
    std::int64_t handedOver;  // when the sender's write call gave it to the port
    std::int64_t start;
    std::int64_t end;
    int speed;
    std::vector<unsigned char> bytes;
    int block;  // a packet's block, from 1; 0 for anything else
};

class CSimReceiver;

class CSimWorld {
public:
    // `tracing`: keep the readable trace (for a run that is shown).
    CSimWorld(CChoiceSource& choices, const ReceiverProfile& profile, bool wideChoices, bool tracing);

    CChoiceSource& Choices() { return m_choices; }
    const ReceiverProfile& Profile() const { return m_profile; }
    bool WideChoices() const { return m_wide; }
    void SetReceiver(CSimReceiver* receiver) { m_receiver = receiver; }

    // -- clock and events
    std::int64_t Now() const { return m_now; }
    void Schedule(std::int64_t at, std::function<void()> action);
    // Runs every event due up to `at`, then sets the clock to `at`.
    void AdvanceTo(std::int64_t at);

    // -- the sender's port
    void OpenPort(int speed);
    void ClosePort();
    bool PortOpen() const { return m_open; }
    int PortSpeed() const { return m_speed; }
    // Hands the bytes to the port, as a system's driver takes them: the call
    // returns at once, and they go out at the port's speed behind whatever
    // is still going out.
    void Write(const unsigned char* data, int count);
    // The next byte within `timeoutMs`, or -1.
    int ReadByte(int timeoutMs);
    void ClearInput() { m_input.clear(); }

    // -- the line from the receiver: its byte concerning `block` (0: none),
    // delayed or lost as the line decides, in order behind the ones before it.
    // An answer answers the unit arriving now; its delay counts from the
    // moment the sender handed that unit to its port, where the sender's own
    // wait for it begins.
    enum class Said { kAnswer, kStartByte, kOwnNak };
    void ReceiverSends(unsigned char byte, int block, Said said);
    // Whether the receiver and the line stayed within what the guarantee of
    // a success covers: every answer reached the sender within the longest
    // reply wait (5 s) after the send it answers; or, when the receiver sent
    // no NAK of its own timer that reached the sender, within 5 s after the
    // latest send of what it answers (the packet of its block, or the EOT).
    // Also outside it: a byte of the receiver's own timer that it sent
    // before a packet send reached it and that reached the sender only after
    // that send's last byte had left the wire (a line whose latency there
    // and back is a packet's time or more); and damage the receiver could
    // not see (two bit flips that keep the 8-bit checksum), after which a
    // success promises nothing.
    bool OutsideGuarantee() const {
        return m_beyondLatestSend || (m_beyondOwnSend && m_ownNakReachedSender) || m_ownByteCrossedLate ||
               m_unseenDamage;
    }
    // Outside it so far that a success promises nothing at all.
    // So are more answers than one later than the guarantee covers (each
    // may send a block on before the one before it was taken), and such an
    // answer from a receiver that
    // loses input while it writes flash: the copies that stale answers make
    // go out may be lost, not NAKed as out of step.
    bool NoPromise() const {
        return m_unseenDamage || m_ownByteCrossedLate || m_lateAnswers > 1 ||
               (m_beyondLatestSend && m_profile.flashUs > 0 && m_profile.flashInput != FlashInput::kKept);
    }
    void DamageUnseen() { m_unseenDamage = true; }

    // The block (from 1) of the packet arriving at the receiver now: what
    // its answer, or noise after it, concerns.
    int ArrivingBlock() const { return m_arrivingBlock; }
    // When the first byte of the unit arriving now reached the receiver.
    std::int64_t ArrivingFrom() const { return m_arrivingFrom; }
    std::int64_t ArrivingHandedOver() const { return m_arrivingHandedOver; }
    // While bytes of a unit are reaching the receiver: when its last byte
    // will have come; otherwise -1.
    std::int64_t HearingUntil() const;
    // A receiver that handles a unit later (after a flash write, a character
    // time-out) answers it as if it were arriving then.
    void Arriving(int block, std::int64_t handedOver) {
        m_arrivingBlock = block;
        m_arrivingHandedOver = handedOver;
    }

    const std::vector<WireUnit>& Wire() const { return m_wire; }
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& TraceLines() const { return m_trace; }

private:
    struct Event {
        std::int64_t at;
        std::uint64_t order;
        std::function<void()> action;
        bool operator>(const Event& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };

    // `answers`: the block (0: the EOT) whose send the byte answers, or -1;
    // `sentAt`: when that send was handed over.
    void DeliverToSender(unsigned char byte, Said said, int answers, std::int64_t sentAt, std::int64_t said_at);
    void UnitArrives(const WireUnit& unit);
    void DeliverNoise(unsigned char byte);
    void MaybeNoise(int block);

    CChoiceSource& m_choices;
    ReceiverProfile m_profile;
    bool m_wide;
    bool m_tracing;
    CSimReceiver* m_receiver = nullptr;
    std::int64_t m_now = 0;
    std::uint64_t m_order = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> m_events;
    bool m_open = false;
    int m_speed = 0;
    std::deque<unsigned char> m_input;
    std::int64_t m_lineFreeAt = 0;   // when the last byte handed to the port is out
    std::int64_t m_lastArrival = 0;  // the line from the receiver keeps its order
    bool m_beyondLatestSend = false;
    bool m_beyondOwnSend = false;
    bool m_ownNakReachedSender = false;
    bool m_ownByteCrossedLate = false;
    int m_lateAnswers = 0;  // answers that came more than 5 s after the latest send of what they answer
    bool m_unseenDamage = false;
    std::int64_t m_lastPacketHandedOver = -1;  // the latest packet send
    int m_lastPacketLength = 0;
    std::int64_t m_arrivingFrom = 0;
    std::vector<WireUnit> m_wire;
    int m_packetOrdinal = 0;   // of the last packet written
    int m_arrivingBlock = 0;
    std::int64_t m_arrivingHandedOver = 0;
    std::vector<std::int64_t> m_lastSend;  // when handed over, by block; [0] the EOT
    int m_lastPacketNumber = -1;
    std::vector<std::string> m_trace;
};

}  // namespace ksim
