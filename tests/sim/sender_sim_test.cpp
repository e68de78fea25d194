// The XMODEM-1K sender and the download's steps against the simulated
// receiver and line: every schedule of faults up to the bound below, a fixed
// set of random seeds beyond it, and hand-written schedules of the answers
// that once fooled the sender. Each run is checked: a success means the
// receiver kept exactly the image and its fill and acknowledged the EOT; the
// run ends within the worst case of docs/success.md; the wire keeps its rules.
//
// The bound searched exhaustively: images of 1, 2 and 3 blocks (one short
// of a block, exactly two blocks, two blocks and a bit), the user's speed
// 38400, and every schedule with up to three faults for 1 block and up to
// two for 2 and 3 blocks (tools/simulate.sh --search 3 runs three faults on
// all three, about 200,000 runs). A fault is any decision other than the undisturbed
// one: a packet or EOT lost or damaged on the way (the receiver NAKs or says
// nothing), a good packet NAKed at will or answered with CAN CAN, an EOT
// NAKed, a "C" 5 ms or a 0x00 1.5 s after a unit arrived, the receiver's
// checksum mode or its own NAK after 6 s of silence instead of 10 s, and each
// byte from the receiver lost or delayed to 150 ms, 0.999, 1.001, 1.999,
// 2.001, 4.999 or 5.001 s after the send it answers (in order behind the
// bytes before it, and never before the send arrived).
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/sim_explore.h"

namespace {

using namespace ksim;

std::string Reports(const SearchTally& tally) {
    std::string text;
    for (const Failure& failure : tally.failures) text += failure.report;
    return text;
}

struct SearchCase {
    const char* name;
    int imageSize;
    int maxFaults;
};

TEST(SenderSimulation, EveryScheduleUpToTheBound) {
    const SearchCase cases[] = {
        {"one block", 1000, 3},
        {"two blocks", 2048, 2},
        {"three blocks", 2100, 2},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchTally tally = SearchExhaustively(RunSetup{c.imageSize, 38400, false}, c.maxFaults, true);
        std::printf("%s, up to %d faults: %lld runs, %lld successes, %lld outside the guarantee\n",
                    c.name, c.maxFaults, tally.runs, tally.successes, tally.outsideGuarantee);
        EXPECT_TRUE(tally.failures.empty()) << Reports(tally);
        // The search reaches both ends: runs that succeed and runs that fail.
        EXPECT_GT(tally.successes, 0);
        EXPECT_LT(tally.successes, tally.runs);
    }
}

TEST(SenderSimulation, FixedSeeds) {
    SearchTally tally;
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        RunSeed(seed, tally);
        if (!tally.failures.empty()) break;
    }
    std::printf("%lld seeded runs, %lld successes\n", tally.runs, tally.successes);
    EXPECT_TRUE(tally.failures.empty()) << Reports(tally);
}

// A hand-written schedule: (kind, block, occurrence within that kind and
// block) → the decision; every other decision undisturbed.
struct Scripted {
    ChoiceKind kind;
    int block;
    int occurrence;
    int value;
};

RunOutcome RunScript(int imageSize, std::vector<Scripted> script) {
    CChoiceSource choices = CChoiceSource::Script([script](const ChoicePoint& point, int occurrence) {
        for (const Scripted& s : script)
            if (s.kind == point.kind && s.block == point.block && s.occurrence == occurrence) return s.value;
        return 0;
    });
    return RunOnce(RunSetup{imageSize, 38400, true}, choices, true);
}

std::string Trace(const RunOutcome& outcome) {
    std::string text;
    for (const std::string& violation : outcome.violations) text += "violated: " + violation + "\n";
    for (const std::string& line : outcome.trace) text += line + "\n";
    return text;
}

const int kNoiseC = 1;            // "C" 5 ms after the unit arrived
const int kNoiseFF = 3;           // 0xFF 5 ms after it
const int kNoiseCan = 7;          // a lone 0x18 (CAN) 5 ms after it
const int kDelay150Ms = 2;        // the answer 150 ms after the send
const int kDelay999Ms = 3;        // 0.999 s after the send
const int kDelay4999Ms = 7;       // 4.999 s after the send
const int kDelay5001Ms = 8;       // 5.001 s after the send: its wait has run out
const int kNakAtWill = 1;

TEST(SenderSimulation, ScheduledCases) {
    struct Case {
        const char* name;
        int imageSize;
        std::vector<Scripted> script;
    };
    const Case cases[] = {
        // The receiver's start timer fires just as block 1 arrives: a "C"
        // comes 5 ms after it, ahead of the block's ACK; block 5 is NAKed once.
        {"stray C after block 1, NAK of block 5", 5000,
         {{ChoiceKind::kNoise, 1, 0, kNoiseC},
          {ChoiceKind::kAnswerLine, 1, 0, kDelay150Ms},
          {ChoiceKind::kAnswerLine, 1, 1, kDelay150Ms},
          {ChoiceKind::kPacketAnswer, 5, 0, kNakAtWill}}},
        // A receiver busy erasing flash answers block 1 only after the
        // sender's wait ran out, when the copy is already on its way, and
        // the copy within a second after it came; the last block is NAKed once.
        {"late first answer, copy answered, NAK of the last block", 2100,
         {{ChoiceKind::kAnswerLine, 1, 0, kDelay5001Ms},
          {ChoiceKind::kAnswerLine, 1, 1, kDelay999Ms},
          {ChoiceKind::kPacketAnswer, 3, 0, kNakAtWill}}},
        // Block 2 is NAKed, its copy meets noise and goes again; the ACK
        // of the second send comes, then a lone CAN (noise) while the third
        // send's answer is still owed, which comes 4.999 s after that send;
        // the first EOT is NAKed.
        {"lone CAN while an answer is owed", 2100,
         {{ChoiceKind::kPacketAnswer, 2, 0, kNakAtWill},
          {ChoiceKind::kNoise, 2, 0, kNoiseFF},
          {ChoiceKind::kNoise, 2, 1, kNoiseCan},
          {ChoiceKind::kAnswerLine, 2, 2, kDelay4999Ms},
          {ChoiceKind::kEotAnswer, 0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome outcome = RunScript(c.imageSize, c.script);
        EXPECT_TRUE(outcome.violations.empty()) << Trace(outcome);
        EXPECT_EQ(outcome.result, 0) << Trace(outcome);
    }
}

TEST(SenderSimulation, SameScheduleSameRun) {
    const RunSetup setup = SetupOfSeed(77);
    CChoiceSource first = CChoiceSource::Random(77, 0.2);
    CChoiceSource second = CChoiceSource::Random(77, 0.2);
    const RunOutcome a = RunOnce(setup, first, true);
    const RunOutcome b = RunOnce(setup, second, true);
    EXPECT_EQ(a.trace, b.trace);
    EXPECT_EQ(first.Values(), second.Values());
    EXPECT_GT(first.Faults(), 0);
}

}  // namespace
