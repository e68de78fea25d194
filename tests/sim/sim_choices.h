// Where every free decision of a simulated run comes from: which way the
// receiver answers, what the line does to a byte or a packet. A run asks at
// each decision point; the source answers from a fixed schedule (for the
// exhaustive search and for replaying a failure), from a seeded generator
// (random runs), or from a named script (a hand-written case). The answer 0
// is always the undisturbed one; anything else is a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ksim {

enum class ChoiceKind {
    kReceiverMode,     // 0 CRC ("C"), 1 checksum (NAK)
    kUnitFate,         // a packet on its way: 0 intact, 1 lost, 2 damaged, 3 a byte lost inside,
                       // 4 an extra byte inside, 5 damage the 8-bit sum cannot see; an EOT: 0 intact, 1 lost
    kPacketAnswer,     // a good packet: 0 as it should (ACK or NAK), 1 NAK at will, 2 CAN CAN
    kEotAnswer,        // 0 ACK, 1 NAK (a finished receiver: 1 silent)
    kNoise,            // after a unit arrived: 0 none, else a byte that answers nothing
    kAnswerLine,       // a byte from the receiver: 0 at once, else delayed or lost
};

const char* ChoiceKindName(ChoiceKind kind);

// One decision point as the run meets it: its kind, what it concerns (block
// number from 1, 0 for the start or the EOT phase), and how many ways it can go.
struct ChoicePoint {
    ChoiceKind kind;
    int block;
    int arity;
};

// The decisions a run took, in order, for replaying and shortening it.
struct Decision {
    ChoicePoint point;
    int value;
};

class CChoiceSource {
public:
    // The schedule `prefix`, then 0 everywhere (values beyond a point's arity
    // are clamped).
    static CChoiceSource Replay(std::vector<int> prefix);
    // Faults drawn at random, each point a fault with probability `faultRate`.
    static CChoiceSource Random(std::uint64_t seed, double faultRate);
    // A hand-written schedule: the script picks each value (0 where it has nothing to say).
    static CChoiceSource Script(std::function<int(const ChoicePoint&, int occurrence)> script);

    int Choose(ChoiceKind kind, int block, int arity);
    const std::vector<Decision>& Decisions() const { return m_decisions; }
    std::vector<int> Values() const;
    int Faults() const;

private:
    enum class Mode { kReplay, kRandom, kScript };
    Mode m_mode = Mode::kReplay;
    std::vector<int> m_prefix;
    std::mt19937_64 m_random;
    double m_faultRate = 0;
    std::function<int(const ChoicePoint&, int)> m_script;
    std::vector<Decision> m_decisions;
};

}  // namespace ksim
