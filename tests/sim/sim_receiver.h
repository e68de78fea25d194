// A sound XMODEM-1K receiver, as a device in download mode may behave: it
// takes the download-mode frame at the user's speed, then listens at 115200;
// sends its start byte ("C" or NAK) on its start timer until a block comes;
// ACKs only the block it expects (and keeps it, after writing it to flash
// where its profile says so) or a copy of the block it kept last; answers a
// damaged packet, or one cut short once its character time-out has run out,
// with NAK, its start byte or silence; NAKs, ignores or cancels an out-of-step
// packet; may NAK any good packet or cancel (CAN CAN) at will; sends its own
// NAK (or start byte) after a silence of its own timer (as lrzsz's rx does);
// ACKs or NAKs each EOT. Its habits come from its profile; every free
// decision from the world's choice source.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/sim/sim_world.h"

namespace ksim {

class CSimReceiver {
public:
    CSimReceiver(CSimWorld& world, int userSpeed, std::vector<unsigned char> frame);

    // A unit the sender wrote has arrived (its last byte now, its first at
    // `from`), at the line's speed `speed`.
    void OnUnit(const std::vector<unsigned char>& bytes, int speed, std::int64_t from);
    int ExpectedOrdinal() const { return m_blocksKept + 1; }

    const std::vector<unsigned char>& Kept() const { return m_kept; }
    bool EotAcknowledged() const { return m_eotAcked; }
    bool Cancelled() const { return m_phase == Phase::kCancelled; }

private:
    enum class Phase { kWaitFrame, kStarting, kReceiving, kEnded, kCancelled };

    // What became of a unit that arrived while the receiver wrote flash.
    enum class Heard { kWhole, kLost, kCut };

    void Begin();
    void StartTick(std::uint64_t generation);
    void ArmSilenceTimer(std::int64_t after);
    void SilenceTick(std::uint64_t generation);
    Heard HeardDuringFlash(size_t length, std::int64_t from, std::int64_t to);
    void TakeUnit(const std::vector<unsigned char>& bytes, int block, std::int64_t handedOver);
    void OnPacket(const std::vector<unsigned char>& packet, int block);
    void OnCutPacket(int block, std::uint64_t generation);
    void ReplyToBad(int block);
    void OnEot();
    void KeepBlock(const std::vector<unsigned char>& packet, int block);
    void Answer(unsigned char byte, int block);
    void SendOwn(unsigned char byte, int block);
    void Cancel(int block);
    bool PacketSound(const std::vector<unsigned char>& packet) const;
    unsigned char StartByte() const { return m_crc ? 'C' : 0x15; }

    CSimWorld& m_world;
    int m_userSpeed;
    std::vector<unsigned char> m_frame;
    Phase m_phase = Phase::kWaitFrame;
    bool m_crc = true;
    std::int64_t m_busyUntil = 0;      // writing flash until then
    int m_fifoUsed = 0;                // bytes its FIFO holds of what came meanwhile
    std::uint64_t m_cutGeneration = 0; // a packet cut short, waiting for its rest
    bool m_cutPending = false;
    bool m_flashAckOwed = false;       // the ACK of the block being written is still to go
    int m_waitingUnits = 0;            // arrived during a flash write, to be read after it
    std::uint64_t m_timerGeneration = 0;  // a newer timer makes the older ones void
    int m_startBytes = 0;
    int m_silenceNaks = 0;
    int m_cansInARow = 0;
    unsigned char m_expected = 1;
    int m_blocksKept = 0;
    std::vector<unsigned char> m_kept;
    bool m_eotAcked = false;
};

}  // namespace ksim
