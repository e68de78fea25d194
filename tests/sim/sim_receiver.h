// A sound XMODEM-1K receiver, as a device in download mode may behave: it
// takes the download-mode frame at the user's speed, then listens at 115200;
// sends its start byte ("C" or NAK) on a 1 s timer until a block comes; ACKs
// only the block it expects (and keeps it) or a copy of the block it kept
// last; NAKs anything else, and may NAK any good packet or cancel (CAN CAN)
// at will; NAKs on its own after a silence (as lrzsz's rx does); ACKs or
// NAKs each EOT. Every free decision comes from the world's choice source.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/sim/sim_world.h"

namespace ksim {

class CSimReceiver {
public:
    CSimReceiver(CSimWorld& world, int userSpeed, std::vector<unsigned char> frame);

    // A unit the sender wrote arrives, whole, at the line's speed `speed`.
    void OnUnit(const std::vector<unsigned char>& bytes, int speed);
    int ExpectedOrdinal() const { return m_blocksKept + 1; }

    const std::vector<unsigned char>& Kept() const { return m_kept; }
    bool EotAcknowledged() const { return m_eotAcked; }
    bool Cancelled() const { return m_phase == Phase::kCancelled; }

private:
    enum class Phase { kWaitFrame, kStarting, kReceiving, kEnded, kCancelled };

    void Begin();
    void StartTick(std::uint64_t generation);
    void ArmSilenceTimer();
    void SilenceTick(std::uint64_t generation);
    void OnPacket(const std::vector<unsigned char>& packet);
    void OnEot();
    void Answer(unsigned char byte, int block);
    void Cancel(int block);
    bool PacketSound(const std::vector<unsigned char>& packet) const;

    CSimWorld& m_world;
    int m_userSpeed;
    std::vector<unsigned char> m_frame;
    Phase m_phase = Phase::kWaitFrame;
    bool m_crc = true;
    std::int64_t m_silenceUs = 10 * kSecond;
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
