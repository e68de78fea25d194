#include "transfer/xmodem_sender.h"

#include <atomic>
#include <cstring>

#include "serial/port_link.h"
#include "transfer/transfer_events.h"
#include "transfer/transfer_platform.h"

unsigned char* g_pImage = nullptr;
int g_nImageSize = 0;
int g_nImagePos = 0;
ProgressThreadData* g_pProgress = nullptr;

namespace {

// Control bytes on the wire.
// Short names of the control bytes (transfer/xmodem_bytes.h).
const unsigned char kStx = kXmodemStx;
const unsigned char kEot = kXmodemEot;
const unsigned char kAck = kXmodemAck;
const unsigned char kNak = kXmodemNak;
const unsigned char kCrcStart = kXmodemCrcStart;
const unsigned char kFill = kXmodemFill;

const int kBlockDataSize = kXmodemBlockDataSize;
const int kHeaderSize = 3;                      // STX, number, complement
const int kDataOffset = kHeaderSize;
const int kCheckOffset = kHeaderSize + kBlockDataSize;
const int kChecksumPacketSize = kCheckOffset + 1;
const int kCrcPacketSize = kCheckOffset + 2;

const std::uint32_t kSpeedSwitchPauseMs = 100;
const int kStartTries = kXmodemStartTries;
const int kStartWaitMs = 2000;
const int kSecondCanWaitMs = 1000;
const int kBlockSends = 10;
const int kBlockReplyWaitMs = 5000;
const int kQueuedLookMs = 1;  // a read that finds what is queued, and waits no longer when nothing is
const int kQueuedLookBytes = 64;  // a receiver that keeps sending NAKs cannot hold the look for ever
const int kEotSends = 10;
const int kEotReplyWaitMs = 2000;

enum class CheckMode { kChecksum, kCrc };
enum class StartReply { kCrc, kChecksum, kCancelled, kNone, kLineLost };
enum class BlockOutcome { kAcked, kCancelled, kNotAcked, kLineLost };

// The packet is built once per block and every resend repeats it unchanged.
// It lives in static storage, not on the worker's stack: a worker ended from
// outside may leave a write from it pending in the port.
unsigned char s_packet[kCrcPacketSize];

// Set by the worker thread, read by the closing steps of the run once the
// worker has ended.
std::atomic<bool> s_cutAtTransferSpeed{false};
// Set before the sending thread starts, read on it.
std::atomic<bool> s_crcRequired{false};

int ImagePercent() {
    if (g_nImageSize <= 0) return 100;  // an empty image is exhausted at once
    // 64-bit product: pos * 100 overflows 32 bits beyond 21 MB.
    return static_cast<int>(static_cast<long long>(g_nImagePos) * 100 / g_nImageSize);
}

unsigned char Checksum8(const unsigned char* data, int count) {
    unsigned char sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<unsigned char>(sum + data[i]);
    return sum;
}

// Every return of the sender leaves the line quiet and the port at the
// user's speed, whatever happened before.
int EndTransfer(int result) {
    // A line that is gone has nothing to drain.
    if (!PortLineLost()) {
        PortDrainInput();
        NotifyTransferEvent(TransferEventKind::kDrained);
    }
    // The link's abort makes every step above run out at once, so the
    // receiver never heard how the transfer ended: it may still be waiting
    // at 115200 for the next block.
    // A transfer that had already succeeded needs no cancel.
    if (PortAbortIsSet() && result != XMODEM_OK) s_cutAtTransferSpeed = true;
    // Not examined: a port that cannot be reopened only makes the run's
    // closing bytes go nowhere, and the result already says how it went.
    const int reopened = ReopenPort();
    NotifyTransferEvent(TransferEventKind::kReopened, g_nBaudRate, reopened);
    NotifyTransferEvent(TransferEventKind::kTransferResult, result);
    return result;
}

int GiveUp(int result) {
    int sent = 0;
    for (int i = 0; i < kXmodemCancelCount; ++i) {
        PortSendByte(kXmodemCan);
        if (!PortLastWriteRefused()) ++sent;
    }
    // Told only as far as they went out.
    if (sent > 0) NotifyTransferEvent(TransferEventKind::kCancelSent, sent);
    return EndTransfer(result);
}

// The port's connection went under the sender (`where`: see kLineLost):
// nothing can reach the device or come from it any more, so the transfer
// ends at once, with no resend, no cancel bytes and no drain; `result` is
// the code of the step it ended in.
int EndOnLostLine(int result, int where) {
    NotifyTransferEvent(TransferEventKind::kLineLost, PortLineLostError(), where);
    return EndTransfer(result);
}

int AcceptCancel() {
    PortSendByte(kAck);
    return EndTransfer(XMODEM_CANCELLED);
}

// After one CAN from the receiver: a second one within a second is a cancel.
// Any other byte after the first CAN is dropped.
bool SecondCanFollows() { return PortReadByte(kSecondCanWaitMs) == kXmodemCan; }

void SwitchToTransferSpeed() {
    ClosePort();
    TransferPause(kSpeedSwitchPauseMs);
    // Not examined: when the port cannot be opened every read fails at once,
    // and the start step ends the transfer with -2.
    const int opened = OpenPort(kXmodemTransferSpeed);
    NotifyTransferEvent(TransferEventKind::kSpeedSwitched, kXmodemTransferSpeed, opened);
}

StartReply AwaitStartByte() {
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        const int reply = PortReadByte(kStartWaitMs);
        // Also after a switch to 115200 that found the port gone.
        if (reply < 0 && PortLineLost()) return StartReply::kLineLost;
        NotifyTransferEvent(TransferEventKind::kStartByte, reply, attempt + 1);
        if (reply == kCrcStart) return StartReply::kCrc;
        if (reply == kNak) return StartReply::kChecksum;
        if (reply == kXmodemCan) {
            if (SecondCanFollows()) return StartReply::kCancelled;
            continue;
        }
        // Anything else is line noise or a talkative device: let it finish
        // before listening for the start byte again.
        if (reply >= 0) PortDrainInput();
    }
    return StartReply::kNone;
}

// Builds the packet of the next block; returns its length on the wire, or 0
// when the image is exhausted and nothing is left to send.
int BuildPacket(unsigned char number, CheckMode mode) {
    unsigned char* data = s_packet + kDataOffset;
    s_packet[0] = kStx;
    s_packet[1] = number;
    s_packet[2] = static_cast<unsigned char>(255 - number);
    memset(data, kFill, kBlockDataSize);
    if (ReadImageBlock(data, kBlockDataSize) <= 0) return 0;
    if (mode == CheckMode::kChecksum) {
        s_packet[kCheckOffset] = Checksum8(data, kBlockDataSize);
        return kChecksumPacketSize;
    }
    const unsigned short crc = Crc16Block(data);
    s_packet[kCheckOffset] = static_cast<unsigned char>(crc >> 8);
    s_packet[kCheckOffset + 1] = static_cast<unsigned char>(crc & 0xFF);
    return kCrcPacketSize;
}

// A reply belongs to what was just sent: whatever came before (a start byte
// the receiver repeated, noise, the rest of an answer already taken) must not
// be read as the answer to the next send. Not examined: a queue that cannot
// be cleared leaves the reply to the receiver's next answer.
void ForgetEarlierReplies() { PortClearInput(); }

// Only ACK, NAK and CAN (the first byte of a cancel) can answer a send, and
// in CRC mode, once the receiver has taken a block, "C": a receiver in CRC
// mode that answers a damaged or missing block with its start byte (some
// bootloaders do) means "send it again", as a NAK does; it no longer sends
// start bytes then, so the byte can mean nothing else. Anything else (the
// receiver's start byte repeated on its timer just as block 1 arrived, line
// noise) says nothing about any send: it must not be counted as an answer,
// or every answer after it would be read one send early.
bool IsAnswer(int reply, bool cIsNak) {
    return reply == kAck || reply == kNak || reply == kXmodemCan || (cIsNak && reply == kCrcStart);
}

// Whether "C" answers a send of `block` (see IsAnswer).
bool CIsNak(CheckMode mode, int block) { return mode == CheckMode::kCrc && block > 1; }

// Milliseconds the packet's last byte takes to leave the wire once the
// packet is handed to the port: 10 bits a byte at the transfer speed (89 ms
// for a 1029-byte packet), rounded down. No answer to the packet can come
// sooner: the receiver answers a packet only once it has all of it.
int PacketWireMs(int length) { return static_cast<int>(static_cast<long long>(length) * 10 * 1000 / kXmodemTransferSpeed); }

// How much sooner than that the passing over of early NAKs ends: the look
// at what is queued then (below) waits a little for a byte itself, and must
// not meet the answer of a quick receiver on a line without latency, which
// comes just after the packet's last byte.
const int kEarlyMarginMs = 5;

// Whether `reply` asks for the packet again: NAK, or a "C" that means one.
bool IsNakOf(int reply, bool cIsNak) { return reply == kNak || (cIsNak && reply == kCrcStart); }

// What the sender has learnt of the receiver's pace during one transfer. A
// receiver on a serial line takes a packet at the line's pace, so nothing it
// says in answer can come before the packet's last byte has left the wire. A
// device that takes packets faster (a USB device whose serial port is only a
// name) can answer sooner; once one of its ACKs has come that soon, that
// limit tells nothing of its answers.
struct ReceiverPace {
    bool fasterThanLine = false;
};

// The first reply to the send handed to the port at `handedOver` (-1 for
// none within the reply time after that send's last byte can have left the
// wire). A NAK that comes before then (less a margin, above) is not taken
// for its reply where a NAK answers a send (after block 1), unless the
// receiver has shown itself faster than the line:
// it is a NAK the receiver sent on its own timer just before the packet
// reached it, crossing it on the line, and read as this send's answer it
// would make the receiver's real answer be read as the next send's (one
// packet early). It is told and passed over, and the wait goes on for the
// real answer. Any other byte is taken at once (nothing else can be a stale
// answer after the clear before the send); an ACK that early to the first
// send of a packet shows the receiver faster than the line (to a later send
// it may be the answer to an earlier one, come late). What is still queued
// when that time is over came no later (a thread held up past it, or a
// write that returned only once the packet was out, reads it only now): it
// is looked at in the same way before the reply time proper begins.
int ReadReplyToSend(int block, bool firstSend, std::uint32_t handedOver, int length, bool cIsNak, ReceiverPace& pace,
                    bool nakAnswers) {
    const int earlyMs = PacketWireMs(length) - kEarlyMarginMs;
    // A NAK that answers nothing (during block 1) needs no passing over: it is
    // taken at once, and leaves its send owed whatever it was.
    const bool passOverEarlyNak = nakAnswers && !pace.fasterThanLine;
    for (;;) {
        const std::uint32_t spent = TransferTickMs() - handedOver;
        if (spent >= static_cast<std::uint32_t>(earlyMs)) break;
        const int early = PortReadByte(earlyMs - static_cast<int>(spent));
        if (early < 0) {
            if (PortLineLost()) return -1;
            break;  // the time is over (or the link's abort ended the read: nothing matters then)
        }
        if (early == kAck && firstSend && TransferTickMs() - handedOver < static_cast<std::uint32_t>(earlyMs))
            pace.fasterThanLine = true;
        if (!IsNakOf(early, cIsNak) || !passOverEarlyNak || pace.fasterThanLine) return early;
        NotifyTransferEvent(TransferEventKind::kBlockReply, block, early);
    }
    for (int looked = 0; looked < kQueuedLookBytes; ++looked) {
        const int queued = PortReadByte(kQueuedLookMs);
        if (queued < 0) break;
        if (!IsNakOf(queued, cIsNak) || !passOverEarlyNak || pace.fasterThanLine) return queued;
        NotifyTransferEvent(TransferEventKind::kBlockReply, block, queued);
    }
    if (PortLineLost()) return -1;
    return PortReadByte(kBlockReplyWaitMs);
}

// The sends of one packet against the answers that came back for them. An
// XMODEM answer carries no block number, so an answer that is still owed
// when the next packet goes out would be read as that packet's answer: a
// busy receiver that takes the first copy late answers it and then each copy
// that queued up behind it. Every ACK or NAK taken after a send answers one
// of the sends (a NAK passed over as too early is not taken, see
// ReadReplyToSend; CAN CAN ends the transfer; a lone CAN followed by another
// byte is taken for noise, and the byte after it is dropped unread; during
// the first block a NAK may be a start byte, see SendPacket); a send whose
// wait ran out or was ended by a byte that answers nothing is still owed
// its answer. A send whose answer was never read (the
// clear before a resend threw it away, or it followed a lone CAN) stays
// counted as owed: it costs at most one reply time of waiting, never a wrong
// answer.
class CPacketAnswers {
public:
    void Sent() { ++m_sends; }
    void Answered() { ++m_answers; }
    // More answers than sends (a receiver that also NAKs on its own timer)
    // owe nothing.
    int Owed() const { return m_sends > m_answers ? m_sends - m_answers : 0; }

private:
    int m_sends = 0;
    int m_answers = 0;
};

// The next ACK within `waitMs` from now, or CAN for the receiver's cancel
// (CAN CAN). Every other byte is told and passed over within the same wait,
// so that a line that keeps bringing noise cannot stretch it: a lone CAN
// (with the byte after it), noise, and a NAK (or a "C" that means one),
// which here cannot be told from a NAK of the receiver's own timer: taken
// for the answer owed to a copy, it would leave that copy's ACK to be read
// as the next packet's. -1 when no ACK came.
int ReadNextAck(int block, int waitMs) {
    const std::uint32_t begun = TransferTickMs();
    for (;;) {
        const std::uint32_t spent = TransferTickMs() - begun;
        if (spent >= static_cast<std::uint32_t>(waitMs)) return -1;
        const int reply = PortReadByte(waitMs - static_cast<int>(spent));
        if (reply < 0) return -1;
        NotifyTransferEvent(TransferEventKind::kBlockReply, block, reply);
        if (reply == kXmodemCan) {
            if (SecondCanFollows()) return kXmodemCan;
            continue;
        }
        if (reply == kAck) return reply;
    }
}

// After the ACK: the answers still owed to earlier copies of the packet, each
// awaited within the block-reply time, so that none of them is left to be
// read as the next packet's answer. What they say no longer matters (the
// packet is taken), except a cancel. A whole reply time without an ACK ends
// the wait: a copy answered with NAK owes nothing more, and an answer later
// than that is outside the protocol's own timing.
BlockOutcome AwaitOwedAnswers(int block, int owed) {
    for (; owed > 0; --owed) {
        const int reply = ReadNextAck(block, kBlockReplyWaitMs);
        if (reply < 0) break;
        if (reply == kXmodemCan) return BlockOutcome::kCancelled;
    }
    return BlockOutcome::kAcked;
}

// Sends the built packet until the receiver takes it; a reply that is not
// ACK (NAK, noise, a lone CAN, silence) costs one of the ten sends, and the
// packet goes again at once, unchanged.
// `block` counts from 1 and does not wrap, unlike the number on the wire.
BlockOutcome SendPacket(int block, int length, CheckMode mode, ReceiverPace& pace) {
    // Until the receiver has taken a block its start byte may still repeat on
    // its timer, and a start byte of checksum mode is a NAK: during the first
    // block a NAK cannot be told from it, so it leaves the send owed as a byte
    // that answers nothing does (the packet goes again). Afterwards the
    // receiver no longer sends start bytes.
    const bool nakMayBeStartByte = block == 1;
    const bool cIsNak = CIsNak(mode, block);
    CPacketAnswers answers;
    for (int send = 0; send < kBlockSends; ++send) {
        ForgetEarlierReplies();
        const std::uint32_t handedOver = TransferTickMs();
        PortWrite(length, s_packet);  // always 0; a lost write shows as a missing ACK
        // Told once it is on the line: a write the link refused (the user's
        // stop, a port whose connection went) sent nothing.
        if (!PortLastWriteRefused()) NotifyTransferEvent(TransferEventKind::kBlockSent, block, send + 1);
        answers.Sent();
        const int reply = ReadReplyToSend(block, send == 0, handedOver, length, cIsNak, pace, !nakMayBeStartByte);
        if (reply < 0 && PortLineLost()) return BlockOutcome::kLineLost;
        NotifyTransferEvent(TransferEventKind::kBlockReply, block, reply);
        // Silence, or a byte that answers nothing: this send is still owed
        // its answer, and the packet goes again.
        if (!IsAnswer(reply, cIsNak) || (reply == kNak && nakMayBeStartByte)) continue;
        if (reply == kXmodemCan) {
            if (SecondCanFollows()) return BlockOutcome::kCancelled;
            continue;  // a lone CAN is noise; the byte after it went unread
        }
        answers.Answered();
        if (reply == kAck) return AwaitOwedAnswers(block, answers.Owed());
    }
    return BlockOutcome::kNotAcked;
}

// EOT until acknowledged. No CAN here: the data is all across already.
// The queue is cleared before the first EOT only: from then on every byte
// from the receiver answers one of the EOTs, and an ACK to any of them means
// the receiver has ended the transfer. An ACK that comes just after its
// EOT's reply time is therefore read by the next EOT's wait, never thrown
// away before it (a receiver that has finished may answer no later EOT).
int SendEndOfTransmission() {
    ForgetEarlierReplies();
    bool acknowledged = false;
    for (int send = 0; send < kEotSends && !acknowledged; ++send) {
        PortSendByte(kEot);
        if (!PortLastWriteRefused()) NotifyTransferEvent(TransferEventKind::kEotSent, send + 1);
        const int reply = PortReadByte(kEotReplyWaitMs);
        if (reply < 0 && PortLineLost()) return EndOnLostLine(XMODEM_EOT_NOT_ACKED, kLineLostAtEnd);
        NotifyTransferEvent(TransferEventKind::kEotReply, send + 1, reply);
        acknowledged = reply == kAck;
    }
    return EndTransfer(acknowledged ? XMODEM_OK : XMODEM_EOT_NOT_ACKED);
}

}  // namespace

int ReadImageBlock(unsigned char* destination, int count) {
    // 64-bit arithmetic: pos + count may not fit 32 bits near the 2 GiB limit.
    const long long remaining = static_cast<long long>(g_nImageSize) - g_nImagePos;
    if (count < 0 || remaining <= 0) count = 0;
    else if (count > remaining) count = static_cast<int>(remaining);
    if (count > 0) {
        memcpy(destination, g_pImage + g_nImagePos, static_cast<size_t>(count));
        g_nImagePos += count;
    }
    if (g_pProgress) NotifyTransferEvent(TransferEventKind::kImagePercent, ImagePercent());
    return count;
}

unsigned short Crc16Xmodem(const unsigned char* data, int count) {
    unsigned short crc = 0;
    for (int i = 0; i < count; ++i) {
        crc = static_cast<unsigned short>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

unsigned short Crc16Block(const unsigned char* block) { return Crc16Xmodem(block, kBlockDataSize); }

int XmodemSendImage() {
    s_cutAtTransferSpeed = false;
    SwitchToTransferSpeed();

    const StartReply start = AwaitStartByte();
    if (start == StartReply::kCancelled) return AcceptCancel();
    if (start == StartReply::kNone) return GiveUp(XMODEM_NO_START);
    if (start == StartReply::kLineLost) return EndOnLostLine(XMODEM_NO_START, kLineLostBeforeBlocks);
    const CheckMode mode = start == StartReply::kCrc ? CheckMode::kCrc : CheckMode::kChecksum;
    NotifyTransferEvent(TransferEventKind::kTransferMode, mode == CheckMode::kCrc ? 1 : 0);
    // The 8-bit sum misses damage that keeps the sum (two flips that
    // cancel): a line that must not take that risk refuses the mode before
    // its first block.
    if (mode == CheckMode::kChecksum && s_crcRequired) return GiveUp(XMODEM_CHECKSUM_REFUSED);

    unsigned char number = 1;  // 8 bits: block 256 is numbered 0
    ReceiverPace pace;
    for (int block = 1;; ++block) {
        const int length = BuildPacket(number, mode);
        if (length == 0) break;
        const BlockOutcome outcome = SendPacket(block, length, mode, pace);
        if (outcome == BlockOutcome::kCancelled) return AcceptCancel();
        if (outcome == BlockOutcome::kNotAcked) return GiveUp(XMODEM_BLOCK_NOT_ACKED);
        if (outcome == BlockOutcome::kLineLost) return EndOnLostLine(XMODEM_BLOCK_NOT_ACKED, block);
        ++number;
    }
    return SendEndOfTransmission();
}

bool XmodemCutAtTransferSpeed() { return s_cutAtTransferSpeed; }

void RequireCrcMode(bool required) { s_crcRequired = required; }

void ForgetXmodemCut() { s_cutAtTransferSpeed = false; }
