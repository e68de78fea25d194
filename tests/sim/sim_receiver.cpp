/*
 * Plays the receiving end of an XMODEM transfer with 1024-byte blocks, in virtual time. OnUnit
 * gets what has arrived and settles what a flash write does to it; TakeUnit then passes it to the
 * packet or EOT handling, where the choice source may disturb it or change the answer. Delays are
 * events scheduled in the world. Timer events are not withdrawn: they carry a generation number
 * and do nothing once the member has moved on. The phase leads from waiting for the frame through
 * starting and receiving to ended or cancelled, and decides what is still heard.
 */
#include "tests/sim/sim_receiver.h"

#include "transfer/xmodem_bytes.h"

namespace ksim {

namespace {

const unsigned char kStx = kXmodemStx;
const unsigned char kEot = kXmodemEot;
const unsigned char kAck = kXmodemAck;
const unsigned char kNak = kXmodemNak;
const unsigned char kCan = kXmodemCan;
const int kData = 1024;

const int kStartBytes = 15;                     // then it gives up asking
const int kSilenceNaks = 10;                    // lrzsz's rx gives up after as many
const int kFifoBytes = 16;                      // a UART's FIFO, all it holds while flash is written
const int kFatesNarrow = 4;                     // intact, lost, damaged, a byte lost inside
const int kFates = 6;                           // and an extra byte inside, damage the 8-bit sum cannot see

// CRC-16/XMODEM by table: the receiver checks every packet of every run.
struct CrcTable {
    // Each entry is the CRC of a single byte from a zero start. For i = 1 the value 0x0100 is
    // shifted to 0x8000 in seven steps, and the eighth drops the top bit and leaves 0x1021.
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

// The top byte of the running CRC, combined with the next data byte, picks the table entry, so
// eight bit steps become one lookup. The table is built on the first call and shared by all later
// ones.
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

void CSimReceiver::OnUnit(const std::vector<unsigned char>& bytes, int speed, std::int64_t from) {
    // The transfer runs at its own fixed speed, so a unit sent at another speed is noise to the
    // receiver unless it is the very frame it waits for.
    if (speed != kTransferSpeed) {
        // At any other speed it hears only the frame, and only while it waits for it.
        if (m_phase == Phase::kWaitFrame && speed == m_userSpeed && bytes == m_frame) Begin();
        return;
    }
    // An ended receiver is let through, because a repeated EOT may still be answered.
    if (m_phase == Phase::kWaitFrame || m_phase == Phase::kCancelled) return;
    // Taken now because the delayed callbacks below run when the world may be handling something
    // else; they hand both values back through Arriving before they act.
    const int block = m_world.ArrivingBlock();
    const std::int64_t handedOver = m_world.ArrivingHandedOver();
    const std::int64_t now = m_world.Now();
    if (from < m_busyUntil) {
        const Heard heard = HeardDuringFlash(bytes.size(), from, now);
        if (heard == Heard::kLost) {
            m_world.Trace("receiver writes flash: what arrives is lost");
            return;
        }
        if (heard == Heard::kCut) {
            // A packet with a hole: the rest comes, one or more bytes short.
            m_world.Trace("receiver writes flash: its FIFO is full, the packet loses bytes");
            // The new number retires a time-out still pending for an earlier cut packet.
            const std::uint64_t generation = ++m_cutGeneration;
            m_cutPending = true;
            // The wait for the missing bytes starts when the write is over, or now if the packet's
            // end came later than that.
            const std::int64_t at = (now > m_busyUntil ? now : m_busyUntil) + m_world.Profile().charTimeoutUs;
            m_world.Schedule(at, [this, block, handedOver, generation] {
                m_world.Arriving(block, handedOver);
                OnCutPacket(block, generation);
            });
            return;
        }
        // The whole unit came in during the write, so it is read when the write ends. Until then
        // m_waitingUnits keeps the silence timer from reporting that nothing came.
        if (now < m_busyUntil) {
            ++m_waitingUnits;
            m_world.Schedule(m_busyUntil, [this, bytes, block, handedOver] {
                --m_waitingUnits;
                TakeUnit(bytes, block, handedOver);
            });
            return;
        }
    }
    TakeUnit(bytes, block, handedOver);
}

// Tells how much of a unit survives a flash write that was still going on when its first byte
// came. With kLost one byte inside the write is enough to lose the unit, since its head is gone.
CSimReceiver::Heard CSimReceiver::HeardDuringFlash(size_t length, std::int64_t from, std::int64_t to) {
    const FlashInput input = m_world.Profile().flashInput;
    if (input == FlashInput::kKept) return Heard::kWhole;
    const std::int64_t byteTime = ByteTimeUs(kTransferSpeed);
    size_t before = length;  // bytes that arrived before the write ended
    // The byte under way counts as arrived: with a byte time of 100 us and a write ending 250 us
    // after the unit began, this gives 2 + 1 = 3.
    if (to >= m_busyUntil) before = static_cast<size_t>((m_busyUntil - from) / byteTime) + 1;
    if (before > length) before = length;
    if (input == FlashInput::kLost) return before == length ? Heard::kLost : before == 0 ? Heard::kWhole : Heard::kLost;
    // The FIFO is not emptied during a write, so successive units share its 16 bytes. After 6 are
    // used, a unit with 4 bytes inside the write is kept whole; one with 20 keeps 10 and is cut.
    const size_t room = static_cast<size_t>(kFifoBytes - m_fifoUsed);
    const size_t kept = before < room ? before : room;
    m_fifoUsed += static_cast<int>(kept);
    if (kept == before) return Heard::kWhole;
    if (kept == 0) return Heard::kLost;  // its head is gone: the rest is not a packet
    return Heard::kCut;
}

void CSimReceiver::TakeUnit(const std::vector<unsigned char>& bytes, int block, std::int64_t handedOver) {
    m_world.Arriving(block, handedOver);
    // Checked again because the receiver may have cancelled while this unit waited for the flash
    // write to end.
    if (m_phase == Phase::kCancelled) return;
    if (m_cutPending) {
        // The first byte completes the packet cut short, which is then not
        // sound; the rest of this unit is not a packet.
        m_cutPending = false;
        // The time-out scheduled for the cut packet finds another number and does nothing, even if
        // a further packet has been cut by then.
        ++m_cutGeneration;
        m_world.Trace("receiver: the packet cut short is completed by the next unit, not sound");
        ReplyToBad(block);
        return;
    }
    // A single CAN is merely counted; the second in a row cancels and retires the running timer.
    if (bytes.size() == 1 && bytes[0] == kCan) {
        if (++m_cansInARow >= 2) {
            m_world.Trace("receiver takes the sender's cancel");
            m_phase = Phase::kCancelled;
            ++m_timerGeneration;
        }
        return;
    }
    // Any other unit that gets this far breaks the row, so CAN, packet, CAN does not cancel.
    m_cansInARow = 0;
    // The least packet is 1028 bytes: 3 of header, 1024 of data and 1 of checksum; a CRC makes it
    // 1029. Whatever is neither an EOT nor a packet is dropped without an answer.
    if (bytes.size() == 1 && bytes[0] == kEot) OnEot();
    else if (bytes.size() >= 1028 && bytes[0] == kStx) OnPacket(bytes, block);
}

void CSimReceiver::Begin() {
    m_crc = m_world.Choices().Choose(ChoiceKind::kReceiverMode, 0, 2) == 0;
    m_phase = Phase::kStarting;
    m_world.Trace("receiver has the frame: %s mode; %s", m_crc ? "CRC" : "checksum",
                  m_world.Profile().Describe().c_str());
    const std::uint64_t generation = ++m_timerGeneration;
    m_world.Schedule(m_world.Now() + m_world.Profile().startDelayUs, [this, generation] { StartTick(generation); });
}

// Sends a start byte and schedules itself again under the same generation. The chain stops after
// 15 bytes, when the phase moves on with the first packet that arrives, or when the generation
// changes.
void CSimReceiver::StartTick(std::uint64_t generation) {
    if (generation != m_timerGeneration || m_phase != Phase::kStarting || m_startBytes >= kStartBytes) return;
    ++m_startBytes;
    m_world.ReceiverSends(StartByte(), 0, CSimWorld::Said::kStartByte);
    m_world.Schedule(m_world.Now() + m_world.Profile().startIntervalUs, [this, generation] { StartTick(generation); });
}

// Starts the silence timer afresh: raising the generation turns the tick scheduled before into a
// no-op, so one chain of ticks counts. A receiver without a timer, or with a silent one, gets
// none.
void CSimReceiver::ArmSilenceTimer(std::int64_t after) {
    const ReceiverProfile& profile = m_world.Profile();
    if (profile.ownTimerUs <= 0 || profile.ownReply == BadReply::kSilent) return;
    const std::uint64_t generation = ++m_timerGeneration;
    m_world.Schedule(m_world.Now() + after, [this, generation] { SilenceTick(generation); });
}

void CSimReceiver::SilenceTick(std::uint64_t generation) {
    if (generation != m_timerGeneration || m_phase != Phase::kReceiving || m_silenceNaks >= kSilenceNaks) return;
    const std::int64_t hearing = m_world.HearingUntil();
    if (m_waitingUnits > 0) return;  // input waits to be read: its time-out cannot run out; the input rearms it
    // If the write ends at this very moment, the tick comes back one microsecond later, so that
    // the ACK due now is sent before it.
    if (m_flashAckOwed) {
        // Its own timer runs out only while it owes no answer: the ACK of the block it writes goes first.
        m_world.Schedule(m_busyUntil > m_world.Now() ? m_busyUntil : m_world.Now() + 1, [this, generation] { SilenceTick(generation); });
        return;
    }
    if (m_world.Now() < m_busyUntil || m_cutPending || hearing >= 0) {
        // Busy writing flash, or inside a packet (bytes of one are coming, or
        // it waits for the rest of one): its timer waits; what it then takes
        // rearms it.
        std::int64_t at = m_world.Now() + m_world.Profile().charTimeoutUs;
        // A write puts the tick off to its end. Otherwise a packet coming in counts as heard until
        // its end: one that ends at 2000 ms with a 6000 ms timer puts the tick at 8000 ms.
        if (m_world.Now() < m_busyUntil) at = m_busyUntil;
        else if (hearing >= 0) at = hearing + m_world.Profile().ownTimerUs;
        m_world.Schedule(at, [this, generation] { SilenceTick(generation); });
        return;
    }
    // Counted up to 10 and set back to 0 by a packet or EOT that reaches the receiver, even a
    // damaged packet.
    ++m_silenceNaks;
    m_world.Trace("receiver: nothing came for a while");
    const ReceiverProfile& profile = m_world.Profile();
    // Sent through SendOwn, which leaves the timer alone, because the next tick is scheduled here
    // with the repeat interval.
    SendOwn(profile.ownReply == BadReply::kNak ? kNak : StartByte(), ExpectedOrdinal());
    const std::int64_t repeat = profile.ownRepeatUs > 0 ? profile.ownRepeatUs : profile.ownTimerUs;
    m_world.Schedule(m_world.Now() + repeat, [this, generation] { SilenceTick(generation); });
}

// Checks the length, then the block number against its complement (1 goes with 254), then the CRC
// or sum over the data. The length must come first: the later lines index up to byte 1028.
bool CSimReceiver::PacketSound(const std::vector<unsigned char>& packet) const {
    if (packet.size() != static_cast<size_t>(m_crc ? 1029 : 1028)) return false;
    if (packet[1] != static_cast<unsigned char>(255 - packet[2])) return false;
    const unsigned char* data = packet.data() + 3;
    // The CRC is sent high byte first, after the 1024 data bytes that begin at index 3.
    if (m_crc) return Crc16(data, kData) == (packet[1027] << 8 | packet[1028]);
    unsigned char sum = 0;
    for (int i = 0; i < kData; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    return sum == packet[1027];
}

void CSimReceiver::ReplyToBad(int block) {
    switch (m_world.Profile().badReply) {
    case BadReply::kNak: Answer(kNak, block); break;
    case BadReply::kStartByte: Answer(StartByte(), block); break;
    case BadReply::kSilent: break;
    }
}

void CSimReceiver::OnCutPacket(int block, std::uint64_t generation) {
    // Does nothing if the next unit has completed the cut packet meanwhile, or if a later cut has
    // started a wait of its own.
    if (generation != m_cutGeneration || !m_cutPending) return;
    m_cutPending = false;
    m_world.Trace("receiver: the rest of the packet did not come within its character time-out");
    // The bytes that did arrive count as received, so a timer that runs from the last byte starts
    // again here.
    if (m_world.Profile().ownFrom == TimerFrom::kLastByte) ArmSilenceTimer(m_world.Profile().ownTimerUs);
    ReplyToBad(block);
}

// Takes a packet through line fate, soundness, block number and the receiver's own answer, in that
// order. The order of the Choose calls is part of a schedule's meaning: moving one, or asking at
// another point, makes recorded schedules replay differently.
void CSimReceiver::OnPacket(const std::vector<unsigned char>& arrived, int block) {
    const int fate = m_world.Choices().Choose(ChoiceKind::kUnitFate, block, m_world.WideChoices() ? kFates : kFatesNarrow);
    if (fate == 1) {
        m_world.Trace("packet %d lost on the line", arrived[1]);
        return;
    }
    if (m_phase == Phase::kEnded) return;  // the transfer is over for it: it hears nothing more
    // Even a damaged packet ends the start phase, which also stops the start bytes.
    if (m_phase == Phase::kStarting) m_phase = Phase::kReceiving;
    m_silenceNaks = 0;
    const ReceiverProfile& profile = m_world.Profile();
    if (profile.ownFrom == TimerFrom::kLastByte) ArmSilenceTimer(profile.ownTimerUs);
    if (fate == 2 || fate == 4) {
        m_world.Trace(fate == 2 ? "packet %d damaged on the line" : "packet %d with an extra byte inside", arrived[1]);
        ReplyToBad(block);
        return;
    }
    if (fate == 3) {
        m_world.Trace("packet %d loses a byte on the line: the receiver waits for the rest", arrived[1]);
        // From here either the next unit fills the gap, in TakeUnit, or the character time-out
        // runs out, in OnCutPacket; the first to come retires the other.
        const std::uint64_t generation = ++m_cutGeneration;
        m_cutPending = true;
        const std::int64_t handedOver = m_world.ArrivingHandedOver();
        m_world.Schedule(m_world.Now() + profile.charTimeoutUs, [this, block, handedOver, generation] {
            m_world.Arriving(block, handedOver);
            OnCutPacket(block, generation);
        });
        return;
    }
    std::vector<unsigned char> packet = arrived;
    if (fate == 5) {
        // Two bit flips that keep the 8-bit sum: the lowest bit of the first
        // data byte and of the next one whose lowest bit differs (one byte
        // goes up by one, the other down).
        size_t other = 4;
        while (other + 1 < 3 + kData && (packet[other] & 1) == (packet[3] & 1)) ++other;
        // Data 0, 2, 5 begins with a clear lowest bit, and the first byte that differs is the 5.
        // The flips make it 1, 2, 4, and the sum stays 7.
        packet[3] = static_cast<unsigned char>(packet[3] ^ 0x01);
        packet[other] = static_cast<unsigned char>(packet[other] ^ 0x01);
        // In checksum mode the packet goes on as if sound, and the world is told that the kept
        // data may differ from what was sent. In CRC mode the check below finds the damage.
        if (!m_crc) {
            m_world.Trace("packet %d damaged in a way its 8-bit checksum cannot see", arrived[1]);
            m_world.DamageUnseen();
        } else {
            m_world.Trace("packet %d damaged in a way only its CRC sees", arrived[1]);
        }
    }
    if (!PacketSound(packet)) {
        m_world.Trace("receiver: packet %d is not sound", packet[1]);
        ReplyToBad(block);
        return;
    }
    const unsigned char number = packet[1];
    const bool expected = number == m_expected;
    // The cast makes the number wrap in one byte: when 0 is expected, the copy is 255. Before any
    // block is kept there is nothing to be a copy of.
    const bool copyOfLast = m_blocksKept > 0 && number == static_cast<unsigned char>(m_expected - 1);
    if (!expected && !copyOfLast) {
        m_world.Trace("receiver: packet %d out of step (expects %d)", number, m_expected);
        if (profile.outOfStep == OutOfStep::kNak) Answer(kNak, block);
        else if (profile.outOfStep == OutOfStep::kCancel) Cancel(block);
        return;
    }
    // Asked for a copy as well as for the expected block, so a repeated packet can be refused or
    // cancelled too.
    const int answer = m_world.Choices().Choose(ChoiceKind::kPacketAnswer, block, 3);
    if (answer == 2) {
        Cancel(block);
        return;
    }
    if (answer == 1) {
        m_world.Trace("receiver NAKs packet %d at will", number);
        Answer(kNak, block);
        return;
    }
    // The ACK is repeated but the data is not stored again, so m_kept holds each accepted block
    // once.
    if (!expected) {
        m_world.Trace("receiver: a copy of the block it kept last");
        Answer(kAck, block);
        return;
    }
    KeepBlock(packet, block);
}

// Stores all 1024 data bytes, padding included, and steps the counters before any answer goes out.
// With a flash write the ACK is left to an event at its end.
void CSimReceiver::KeepBlock(const std::vector<unsigned char>& packet, int block) {
    m_kept.insert(m_kept.end(), packet.begin() + 3, packet.begin() + 3 + kData);
    ++m_blocksKept;
    // The expected number wraps from 255 to 0, while m_blocksKept goes on counting; the flash
    // block is compared with the latter.
    m_expected = static_cast<unsigned char>(m_expected + 1);
    m_world.Trace("receiver keeps block %d", m_blocksKept);
    const ReceiverProfile& profile = m_world.Profile();
    if (profile.flashUs <= 0 || (profile.flashBlock != -1 && profile.flashBlock != m_blocksKept)) {
        Answer(kAck, block);
        return;
    }
    // Writes it to flash first: the ACK comes after, and what arrives
    // meanwhile is kept, lost or kept up to its FIFO.
    m_busyUntil = m_world.Now() + profile.flashUs;
    // Each write starts with an empty FIFO; HeardDuringFlash fills it.
    m_fifoUsed = 0;
    m_world.Trace("receiver writes block %d to flash for %lld ms", m_blocksKept,
                  static_cast<long long>(profile.flashUs / kMs));
    const std::int64_t handedOver = m_world.ArrivingHandedOver();
    // Tells SilenceTick that an answer is still due, so its own NAK does not overtake the ACK.
    m_flashAckOwed = true;
    m_world.Schedule(m_busyUntil, [this, block, handedOver] {
        m_flashAckOwed = false;
        m_world.Arriving(block, handedOver);
        // The ACK is dropped if the receiver was cancelled or ended before the write was over.
        if (m_phase == Phase::kReceiving) Answer(kAck, block);
    });
}

void CSimReceiver::OnEot() {
    const int fate = m_world.Choices().Choose(ChoiceKind::kUnitFate, 0, 2);
    if (fate == 1) {
        m_world.Trace("EOT lost on the line");
        return;
    }
    if (m_phase == Phase::kStarting) {
        Answer(kNak, 0);  // no block yet: nothing to end
        return;
    }
    // Chosen before the phases part, so a finished receiver uses up a decision too; for it, 1
    // means silence instead of NAK.
    const bool acknowledge = m_world.Choices().Choose(ChoiceKind::kEotAnswer, 0, 2) == 0;
    if (m_phase == Phase::kReceiving) {
        m_silenceNaks = 0;
        if (m_world.Profile().ownFrom == TimerFrom::kLastByte) ArmSilenceTimer(m_world.Profile().ownTimerUs);
    }
    if (m_phase == Phase::kEnded) {
        if (acknowledge) Answer(kAck, 0);  // or, finished, it answers no more
        return;
    }
    if (!acknowledge) {
        Answer(kNak, 0);
        return;
    }
    m_world.Trace("receiver ends the transfer with %d blocks", m_blocksKept);
    // The phase is changed before the ACK, so that Answer does not start the silence timer again
    // for a finished receiver.
    m_phase = Phase::kEnded;
    m_eotAcked = true;
    ++m_timerGeneration;
    Answer(kAck, 0);
}

// Sends an answer and, for a timer that counts from the last answer, starts it again. The phase is
// read after sending, so callers that end or cancel must set it beforehand.
void CSimReceiver::Answer(unsigned char byte, int block) {
    m_world.ReceiverSends(byte, block, CSimWorld::Said::kAnswer);
    if (m_phase == Phase::kReceiving && m_world.Profile().ownFrom == TimerFrom::kLastAnswer && byte != kCan)
        ArmSilenceTimer(m_world.Profile().ownTimerUs);
}

void CSimReceiver::SendOwn(unsigned char byte, int block) {
    m_world.ReceiverSends(byte, block, CSimWorld::Said::kOwnNak);
}

void CSimReceiver::Cancel(int block) {
    m_world.Trace("receiver cancels");
    // Set first, so that units arriving later are ignored and a flash ACK still scheduled is not
    // sent. Two CANs follow, as this receiver itself needs two in a row to take a cancel.
    m_phase = Phase::kCancelled;
    ++m_timerGeneration;
    Answer(kCan, block);
    Answer(kCan, block);
}

}  // namespace ksim
