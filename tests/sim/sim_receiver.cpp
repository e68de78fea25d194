#include "tests/sim/sim_receiver.h"

#include "transfer/xmodem_bytes.h"

namespace ksim {

namespace {

const int kData = 1024;

const std::int64_t kStartDelay = 150 * kMs;     // after the frame, before the first start byte
const std::int64_t kStartInterval = 1 * kSecond;
const int kStartBytes = 15;                     // then it gives up asking
const int kSilenceNaks = 10;                    // lrzsz's rx gives up after as many
// lrzsz's rx NAKs after 10 s; a quicker receiver still waits longer than
// the sender's reply time (5 s), as XMODEM's timing asks of it.
const std::int64_t kSilences[] = {10 * kSecond, 6 * kSecond};

// CRC-16/XMODEM by table: the receiver checks every packet of every run.
struct CrcTable {
    unsigned short entry[256];
    CrcTable() {
        for (int i = 0; i < 256; ++i) {
            unsigned short crc = static_cast<unsigned short>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            entry[i] = crc;
        }
    }
};

unsigned short Crc16(const unsigned char* data, int count) {
    static const CrcTable table;
    unsigned short crc = 0;
    for (int i = 0; i < count; ++i)
        crc = static_cast<unsigned short>((crc << 8) ^ table.entry[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace

CSimReceiver::CSimReceiver(CSimWorld& world, int userSpeed, std::vector<unsigned char> frame)
    : m_world(world), m_userSpeed(userSpeed), m_frame(std::move(frame)) {}

void CSimReceiver::OnUnit(const std::vector<unsigned char>& bytes, int speed) {
    if (speed != kTransferSpeed) {
        // At any other speed it hears only the frame, and only while it waits for it.
        if (m_phase == Phase::kWaitFrame && speed == m_userSpeed && bytes == m_frame) Begin();
        return;
    }
    if (m_phase == Phase::kWaitFrame || m_phase == Phase::kCancelled) return;
    if (bytes.size() == 1 && bytes[0] == kXmodemCan) {
        if (++m_cansInARow >= 2) {
            m_world.Trace("receiver takes the sender's cancel");
            m_phase = Phase::kCancelled;
            ++m_timerGeneration;
        }
        return;
    }
    m_cansInARow = 0;
    if (bytes.size() == 1 && bytes[0] == kXmodemEot) OnEot();
    else if (bytes.size() >= 1028 && bytes[0] == kXmodemStx) OnPacket(bytes);
}

void CSimReceiver::Begin() {
    m_crc = m_world.Choices().Choose(ChoiceKind::kReceiverMode, 0, 2) == 0;
    m_silenceUs = kSilences[m_world.Choices().Choose(ChoiceKind::kReceiverTimer, 0, 2)];
    m_phase = Phase::kStarting;
    m_world.Trace("receiver has the frame: %s mode, own NAK after %lld ms of silence", m_crc ? "CRC" : "checksum",
                  static_cast<long long>(m_silenceUs / kMs));
    const std::uint64_t generation = ++m_timerGeneration;
    m_world.Schedule(m_world.Now() + kStartDelay, [this, generation] { StartTick(generation); });
}

void CSimReceiver::StartTick(std::uint64_t generation) {
    if (generation != m_timerGeneration || m_phase != Phase::kStarting || m_startBytes >= kStartBytes) return;
    ++m_startBytes;
    m_world.ReceiverSends(m_crc ? 'C' : kXmodemNak, 0, CSimWorld::Said::kStartByte);
    m_world.Schedule(m_world.Now() + kStartInterval, [this, generation] { StartTick(generation); });
}

void CSimReceiver::ArmSilenceTimer() {
    const std::uint64_t generation = ++m_timerGeneration;
    m_world.Schedule(m_world.Now() + m_silenceUs, [this, generation] { SilenceTick(generation); });
}

void CSimReceiver::SilenceTick(std::uint64_t generation) {
    if (generation != m_timerGeneration || m_phase != Phase::kReceiving || m_silenceNaks >= kSilenceNaks) return;
    ++m_silenceNaks;
    m_world.Trace("receiver: nothing came for a while");
    m_world.ReceiverSends(kXmodemNak, ExpectedOrdinal(), CSimWorld::Said::kOwnNak);
    m_world.Schedule(m_world.Now() + m_silenceUs, [this, generation] { SilenceTick(generation); });
}

bool CSimReceiver::PacketSound(const std::vector<unsigned char>& packet) const {
    if (packet.size() != static_cast<size_t>(m_crc ? 1029 : 1028)) return false;
    if (packet[1] != static_cast<unsigned char>(255 - packet[2])) return false;
    const unsigned char* data = packet.data() + 3;
    if (m_crc) return Crc16(data, kData) == (packet[1027] << 8 | packet[1028]);
    unsigned char sum = 0;
    for (int i = 0; i < kData; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    return sum == packet[1027];
}

void CSimReceiver::OnPacket(const std::vector<unsigned char>& packet) {
    const int block = m_world.ArrivingBlock();
    const int fate = m_world.Choices().Choose(ChoiceKind::kUnitFate, block, 4);
    if (fate == 1) {
        m_world.Trace("packet %d lost on the line", packet[1]);
        return;
    }
    if (m_phase == Phase::kEnded) return;  // the transfer is over for it: it hears nothing more
    if (m_phase == Phase::kStarting) m_phase = Phase::kReceiving;
    m_silenceNaks = 0;
    ArmSilenceTimer();
    if (fate >= 2) {
        m_world.Trace("packet %d damaged on the line", packet[1]);
        if (fate == 2) Answer(kXmodemNak, block);
        return;
    }
    if (!PacketSound(packet)) {
        m_world.Trace("receiver: packet %d is not sound", packet[1]);
        Answer(kXmodemNak, block);
        return;
    }
    const unsigned char number = packet[1];
    const bool expected = number == m_expected;
    const bool copyOfLast = m_blocksKept > 0 && number == static_cast<unsigned char>(m_expected - 1);
    if (!expected && !copyOfLast) {
        m_world.Trace("receiver: packet %d out of step (expects %d)", number, m_expected);
        Answer(kXmodemNak, block);
        return;
    }
    const int answer = m_world.Choices().Choose(ChoiceKind::kPacketAnswer, block, 3);
    if (answer == 2) {
        Cancel(block);
        return;
    }
    if (answer == 1) {
        m_world.Trace("receiver NAKs packet %d at will", number);
        Answer(kXmodemNak, block);
        return;
    }
    if (expected) {
        m_kept.insert(m_kept.end(), packet.begin() + 3, packet.begin() + 3 + kData);
        ++m_blocksKept;
        m_expected = static_cast<unsigned char>(m_expected + 1);
        m_world.Trace("receiver keeps block %d", m_blocksKept);
    } else {
        m_world.Trace("receiver: a copy of the block it kept last");
    }
    Answer(kXmodemAck, block);
}

void CSimReceiver::OnEot() {
    const int fate = m_world.Choices().Choose(ChoiceKind::kUnitFate, 0, 2);
    if (fate == 1) {
        m_world.Trace("EOT lost on the line");
        return;
    }
    if (m_phase == Phase::kStarting) {
        Answer(kXmodemNak, 0);  // no block yet: nothing to end
        return;
    }
    const bool acknowledge = m_world.Choices().Choose(ChoiceKind::kEotAnswer, 0, 2) == 0;
    if (m_phase == Phase::kReceiving) {
        m_silenceNaks = 0;
        ArmSilenceTimer();
    }
    if (m_phase == Phase::kEnded) {
        if (acknowledge) Answer(kXmodemAck, 0);  // or, finished, it answers no more
        return;
    }
    if (!acknowledge) {
        Answer(kXmodemNak, 0);
        return;
    }
    m_world.Trace("receiver ends the transfer with %d blocks", m_blocksKept);
    m_phase = Phase::kEnded;
    m_eotAcked = true;
    ++m_timerGeneration;
    Answer(kXmodemAck, 0);
}

void CSimReceiver::Answer(unsigned char byte, int block) {
    m_world.ReceiverSends(byte, block, CSimWorld::Said::kAnswer);
}

void CSimReceiver::Cancel(int block) {
    m_world.Trace("receiver cancels");
    m_phase = Phase::kCancelled;
    ++m_timerGeneration;
    Answer(kXmodemCan, block);
    Answer(kXmodemCan, block);
}

}  // namespace ksim
