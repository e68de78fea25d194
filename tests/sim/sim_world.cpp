#include "tests/sim/sim_world.h"

#include <cstdarg>
#include <cstdio>

#include "tests/sim/sim_receiver.h"

namespace ksim {

namespace {

// How the line treats a byte from the receiver: at once, lost, or later by
// 150 ms or by a value on either side of each of the sender's waits (1 s,
// 2 s, 5 s); an answer's delay counts from the sender's send.
struct AnswerFate {
    bool lost;
    std::int64_t delay;
};
const AnswerFate kAnswerFates[] = {
    {false, 0},         {true, 0},          {false, 150 * kMs},   {false, 999 * kMs}, {false, 1001 * kMs},
    {false, 1999 * kMs}, {false, 2001 * kMs}, {false, 4999 * kMs}, {false, 5001 * kMs},
};
// The longest wait of the sender for one answer; a later answer is outside
// what the protocol's timing lets any sender tell apart.
const std::int64_t kReplyTime = 5000 * kMs;
// A sender's clock may tick in steps this long (Windows' tick count): what
// reaches it within the last step before a packet's last byte has left may
// already be taken for an answer.
const std::int64_t kClockStep = 16 * kMs;

// Bytes that answer nothing, as the line or a receiver's start timer puts
// them in, and when after a unit's arrival. The first ones are searched
// exhaustively; random runs draw from all of them.
struct Noise {
    unsigned char byte;
    std::int64_t after;
};
const Noise kNoises[] = {
    {'C', 5 * kMs}, {0x00, 1500 * kMs}, {0xFF, 5 * kMs}, {'\r', 20 * kMs},
    {'\n', 3000 * kMs}, {'C', 4900 * kMs}, {0x18, 5 * kMs},
};
const int kNarrowNoises = 2;

bool IsPacketOrEot(const WireUnit& unit) {
    if (unit.bytes.size() == 1) return unit.bytes[0] == 0x04;
    return unit.bytes.size() >= 1028 && unit.bytes[0] == 0x02;
}

}  // namespace

std::int64_t ByteTimeUs(int speed) { return (10 * kSecond + speed - 1) / speed; }

CSimWorld::CSimWorld(CChoiceSource& choices, const ReceiverProfile& profile, bool wideChoices, bool tracing)
    : m_choices(choices), m_profile(profile), m_wide(wideChoices), m_tracing(tracing) {}

void CSimWorld::Schedule(std::int64_t at, std::function<void()> action) {
    m_events.push(Event{at < m_now ? m_now : at, m_order++, std::move(action)});
}

void CSimWorld::AdvanceTo(std::int64_t at) {
    while (!m_events.empty() && m_events.top().at <= at) {
        // The queue's top is const only to keep its order; it is taken out at once.
        Event event = std::move(const_cast<Event&>(m_events.top()));
        m_events.pop();
        m_now = event.at;
        event.action();
    }
    if (at > m_now) m_now = at;
}

void CSimWorld::OpenPort(int speed) {
    m_open = true;
    m_speed = speed;
    m_input.clear();  // both queues purged, as the links do
    Trace("sender opens the port at %d", speed);
}

void CSimWorld::ClosePort() {
    if (m_open) Trace("sender closes the port");
    m_open = false;
}

void CSimWorld::Write(const unsigned char* data, int count) {
    if (!m_open || count <= 0) return;
    const std::int64_t start = m_lineFreeAt > m_now ? m_lineFreeAt : m_now;
    m_lineFreeAt = start + count * ByteTimeUs(m_speed);
    const bool eot = count == 1 && data[0] == 0x04;
    if (count >= 1028 && data[1] != m_lastPacketNumber) {
        ++m_packetOrdinal;
        m_lastPacketNumber = data[1];
    }
    m_wire.push_back(WireUnit{m_now, start, m_lineFreeAt, m_speed, std::vector<unsigned char>(data, data + count),
                              count >= 1028 ? m_packetOrdinal : 0});
    if (count >= 1028) {
        m_lastPacketHandedOver = m_now;
        m_lastPacketLength = count;
    }
    if (count >= 1028 || eot) {
        const size_t unitIndex = eot ? 0 : static_cast<size_t>(m_packetOrdinal);
        if (m_lastSend.size() <= unitIndex) m_lastSend.resize(unitIndex + 1, 0);
        m_lastSend[unitIndex] = m_now;
    }
    if (count >= 1028) Trace("sender writes block %d (%d bytes) at %d", data[1], count, m_speed);
    else Trace("sender writes %d byte(s) %02X.. at %d", count, data[0], m_speed);
    // The last byte reaches the receiver one latency after it left; the
    // first byte one latency after it began to go.
    const size_t index = m_wire.size() - 1;
    if (!m_profile.paced) {
        // A device that takes what is written at once (a USB device): the
        // unit reaches it one latency after it was handed over.
        m_wire[index].start = m_now;
        m_wire[index].end = m_now;
    }
    Schedule(m_wire[index].end + m_profile.latencyUs, [this, index] { UnitArrives(m_wire[index]); });
}

int CSimWorld::ReadByte(int timeoutMs) {
    if (!m_open) return -1;
    const std::int64_t deadline = m_now + static_cast<std::int64_t>(timeoutMs) * kMs;
    for (;;) {
        if (!m_input.empty()) {
            const unsigned char byte = m_input.front();
            m_input.pop_front();
            return byte;
        }
        if (m_events.empty() || m_events.top().at > deadline) {
            AdvanceTo(deadline);
            return -1;
        }
        AdvanceTo(m_events.top().at);
    }
}

void CSimWorld::ReceiverSends(unsigned char byte, int block, Said said) {
    const AnswerFate& fate = kAnswerFates[m_choices.Choose(ChoiceKind::kAnswerLine, block, 9)];
    if (fate.lost) {
        Trace("receiver sends %02X: lost on the line", byte);
        return;
    }
    const bool answer = said == Said::kAnswer;
    const std::int64_t sentAt = answer ? m_arrivingHandedOver : m_now;
    std::int64_t arrival = sentAt + fate.delay;
    if (!answer) arrival += m_profile.latencyUs;
    if (arrival < m_now + m_profile.latencyUs) arrival = m_now + m_profile.latencyUs;
    const std::int64_t behind = m_lastArrival + ByteTimeUs(kTransferSpeed);
    if (arrival < behind) arrival = behind;
    m_lastArrival = arrival;
    Trace("receiver sends %02X, arrives in %lld us", byte, static_cast<long long>(arrival - m_now));
    const int answers = answer ? block : -1;
    const std::int64_t saidAt = m_now;
    Schedule(arrival, [this, byte, said, answers, sentAt, saidAt] { DeliverToSender(byte, said, answers, sentAt, saidAt); });
}

void CSimWorld::DeliverToSender(unsigned char byte, Said said, int answers, std::int64_t sentAt, std::int64_t saidAt) {
    static const char* const kWhat[] = {"answer", "start byte", "own NAK"};
    const char* what = kWhat[static_cast<int>(said)];
    // The receiver talks at 115200: at another speed, or with the port closed, the byte is lost.
    if (!m_open || m_speed != kTransferSpeed) {
        Trace("%s %02X reaches a port %s: lost", what, byte, m_open ? "at another speed" : "that is closed");
        return;
    }
    Trace("%s %02X reaches the sender", what, byte);
    m_input.push_back(byte);
    if (said == Said::kOwnNak) {
        m_ownNakReachedSender = true;
        // Sent before the latest packet send began to reach the receiver,
        // read after that send's last byte had left: beyond what tells an
        // answer from it.
        const std::int64_t h = m_lastPacketHandedOver;
        // A device not paced by the line may answer before a packet's time
        // on the wire: that time then tells nothing.
        const std::int64_t wire = m_profile.paced ? m_lastPacketLength * ByteTimeUs(kTransferSpeed) : kClockStep;
        if (h >= 0 && saidAt < h + m_profile.latencyUs + ByteTimeUs(kTransferSpeed) && m_now >= h + wire - kClockStep) {
            Trace("(this byte of the receiver's own timer crossed a packet and came after its last byte left)");
            m_ownByteCrossedLate = true;
        }
    }
    if (answers < 0) return;
    if (m_now - sentAt > kReplyTime) m_beyondOwnSend = true;
    if (static_cast<size_t>(answers) < m_lastSend.size() && m_now - m_lastSend[static_cast<size_t>(answers)] > kReplyTime) {
        Trace("(this answer comes more than 5 s after the latest send of what it answers)");
        m_beyondLatestSend = true;
        ++m_lateAnswers;
    }
}

std::int64_t CSimWorld::HearingUntil() const {
    for (size_t i = m_wire.size(); i-- > 0;) {
        const WireUnit& unit = m_wire[i];
        if (unit.end + m_profile.latencyUs < m_now) break;  // this one and all before it have come
        if (unit.speed == kTransferSpeed && unit.start + m_profile.latencyUs <= m_now) return unit.end + m_profile.latencyUs;
    }
    return -1;
}

void CSimWorld::UnitArrives(const WireUnit& unit) {
    m_arrivingBlock = unit.block;
    m_arrivingFrom = unit.start + m_profile.latencyUs;
    m_arrivingHandedOver = unit.handedOver;
    if (m_receiver) m_receiver->OnUnit(unit.bytes, unit.speed, m_arrivingFrom);
    if (unit.speed == kTransferSpeed && IsPacketOrEot(unit)) MaybeNoise(unit.block);
}

void CSimWorld::MaybeNoise(int block) {
    const int choices = 1 + (m_wide ? static_cast<int>(sizeof kNoises / sizeof kNoises[0]) : kNarrowNoises);
    const int pick = m_choices.Choose(ChoiceKind::kNoise, block, choices);
    if (pick == 0) return;
    const Noise noise = kNoises[pick - 1];
    Schedule(m_now + noise.after, [this, noise] { DeliverNoise(noise.byte); });
}

void CSimWorld::DeliverNoise(unsigned char byte) {
    if (!m_open || m_speed != kTransferSpeed) return;
    // A "C" that answers nothing is the receiver's start timer, which runs
    // only until it keeps block 1; later a "C" is a receiver's NAK, not noise.
    if (byte == 'C' && m_receiver && m_receiver->ExpectedOrdinal() > 1) byte = 0xFF;
    Trace("noise %02X reaches the sender", byte);
    m_input.push_back(byte);
}

void CSimWorld::Trace(const char* format, ...) {
    if (!m_tracing) return;
    char text[512];
    const int head = std::snprintf(text, sizeof text, "%9.3f ms  ", static_cast<double>(m_now) / kMs);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + head, sizeof text - static_cast<size_t>(head), format, args);
    va_end(args);
    m_trace.emplace_back(text);
}

}  // namespace ksim
