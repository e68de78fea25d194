/*
 * Answers the decision points of a simulated run and records each answer. The factories fix the
 * mode; Choose then takes the value from a prefix, a generator or a script. The record is also the
 * position in the prefix and the history behind the script's occurrence count, so a source serves
 * a single run. Values turns the record back into a schedule for Replay.
 */
#include "tests/sim/sim_choices.h"

#include <algorithm>

namespace ksim {

const char* ChoiceKindName(ChoiceKind kind) {
    switch (kind) {
    case ChoiceKind::kReceiverMode: return "receiver mode";
    case ChoiceKind::kUnitFate: return "unit fate";
    case ChoiceKind::kPacketAnswer: return "packet answer";
    case ChoiceKind::kEotAnswer: return "EOT answer";
    case ChoiceKind::kNoise: return "noise";
    case ChoiceKind::kAnswerLine: return "answer line";
    }
    return "?";
}

CChoiceSource CChoiceSource::Replay(std::vector<int> prefix) {
    CChoiceSource source;
    source.m_mode = Mode::kReplay;
    source.m_prefix = std::move(prefix);
    return source;
}

CChoiceSource CChoiceSource::Random(std::uint64_t seed, double faultRate) {
    CChoiceSource source;
    source.m_mode = Mode::kRandom;
    source.m_random.seed(seed);
    source.m_faultRate = faultRate;
    return source;
}

CChoiceSource CChoiceSource::Script(std::function<int(const ChoicePoint&, int)> script) {
    CChoiceSource source;
    source.m_mode = Mode::kScript;
    source.m_script = std::move(script);
    return source;
}

int CChoiceSource::Choose(ChoiceKind kind, int block, int arity) {
    const ChoicePoint point{kind, block, arity};
    const size_t index = m_decisions.size();
    int value = 0;
    switch (m_mode) {
    case Mode::kReplay:
        // Past the end of the prefix the answer stays 0; a 5 where the point has three ways
        // becomes 2.
        if (index < m_prefix.size()) value = std::min(m_prefix[index], arity - 1);
        break;
    case Mode::kRandom:
        // One draw decides whether there is a fault, another which one: with arity 4 the remainder
        // is 0 to 2 and the value 1 to 3. The arity must be at least 2, or the remainder is taken
        // by 0.
        if (std::uniform_real_distribution<double>(0, 1)(m_random) < m_faultRate)
            value = 1 + static_cast<int>(m_random() % static_cast<std::uint64_t>(arity - 1));
        break;
    case Mode::kScript: {
        // The present decision is not recorded yet, so the first of its kind and block gets
        // occurrence 0.
        const int occurrence = static_cast<int>(std::count_if(
            m_decisions.begin(), m_decisions.end(),
            [&](const Decision& d) { return d.point.kind == kind && d.point.block == block; }));
        value = std::clamp(m_script(point, occurrence), 0, arity - 1);
        break;
    }
    }
    // Stored after clamping, so a replay of the record takes the same way.
    m_decisions.push_back({point, value});
    return value;
}

std::vector<int> CChoiceSource::Values() const {
    std::vector<int> values;
    values.reserve(m_decisions.size());
    for (const Decision& d : m_decisions) values.push_back(d.value);
    return values;
}

int CChoiceSource::Faults() const {
    return static_cast<int>(std::count_if(m_decisions.begin(), m_decisions.end(),
                                          [](const Decision& d) { return d.value != 0; }));
}

}  // namespace ksim
