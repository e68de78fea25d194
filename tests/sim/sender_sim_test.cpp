// The XMODEM-1K sender and the download's steps against the simulated
// receiver and line: every schedule of faults up to the bound below, a fixed
// set of random seeds beyond it, and hand-written schedules of the answers
// that once fooled the sender. Each run is checked: a success means the
// receiver kept exactly the image and its fill and acknowledged the EOT; the
// run ends within the worst case of docs/success.md; the wire keeps its rules.
//
// The bound searched exhaustively here (about 45 s with the sanitizers):
// images of 1, 2 and 3 blocks (one short of a block, exactly two blocks, two
// blocks and a bit), the user's speed 38400, every schedule with up to three
// faults for 1 block and up to two for 2 and 3 blocks, on four receivers and
// lines (a plain one, lrzsz's rx as measured, a bootloader that answers with
// "C", the receiver whose own NAK once crossed the next block); and every
// schedule with up to two faults on a 3-block image on each of the 39
// receivers and lines of the searched table (tests/sim/sim_profile.cpp: each
// boundary value of latency, own timer, character time-out, start timing,
// out-of-step habit and flash write on its own). tools/simulate.sh --search K
// --jobs N runs K faults on every one of them and four image sizes.
// A fault is any decision other than the undisturbed one: a packet or EOT
// lost on the way, a packet damaged (the receiver answers as its profile
// says: NAK, "C" or nothing) or cut short by a lost byte (answered once its
// character time-out has run out), a good packet NAKed at will or answered
// with CAN CAN, an EOT NAKed, a "C" 5 ms after block 1 arrived or a 0x00
// 1.5 s after a unit, the receiver's checksum mode, and each byte from the
// receiver lost or delayed to 150 ms, 0.999, 1.001, 1.999, 2.001, 4.999 or
// 5.001 s after the send it answers (in order behind the bytes before it,
// and never before the send arrived). Random runs add an extra byte inside a
// packet, damage the 8-bit checksum cannot see (after which, in checksum
// mode, a success promises nothing: the mode's limit) and more noise.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/sim_explore.h"
#include "tests/sim/sim_world.h"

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
    for (const ReceiverProfile& profile : TestProfiles()) {
        for (const SearchCase& c : cases) {
            SCOPED_TRACE(profile.name + ", " + c.name);
            const SearchTally tally = SearchExhaustively(RunSetup{c.imageSize, 38400, false, profile}, c.maxFaults, true);
            std::printf("%s, %s, up to %d faults: %lld runs, %lld successes, %lld outside the guarantee\n",
                        profile.name.c_str(), c.name, c.maxFaults, tally.runs, tally.successes, tally.outsideGuarantee);
            EXPECT_TRUE(tally.failures.empty()) << Reports(tally);
            // The search reaches both ends: runs that succeed and runs that fail.
            EXPECT_GT(tally.successes, 0);
            EXPECT_LT(tally.successes, tally.runs);
        }
    }
}

// Every receiver and line of the searched table (each boundary value on its
// own, the measured receivers, the crossings once found), three blocks.
TEST(SenderSimulation, EverySearchedReceiverAndLine) {
    long long runs = 0;
    for (const ReceiverProfile& profile : SearchedProfiles()) {
        SCOPED_TRACE(profile.Describe());
        const SearchTally tally = SearchExhaustively(RunSetup{3072, 38400, false, profile}, 2, true);
        runs += tally.runs;
        EXPECT_TRUE(tally.failures.empty()) << Reports(tally);
        EXPECT_GT(tally.successes, 0);
        EXPECT_LT(tally.successes, tally.runs);
    }
    std::printf("%zu receivers and lines, three blocks, up to 2 faults: %lld runs\n", SearchedProfiles().size(), runs);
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

RunOutcome RunScript(int imageSize, std::vector<Scripted> script, const ReceiverProfile& profile = ReceiverProfile{"plain"}) {
    CChoiceSource choices = CChoiceSource::Script([script](const ChoicePoint& point, int occurrence) {
        for (const Scripted& s : script)
            if (s.kind == point.kind && s.block == point.block && s.occurrence == occurrence) return s.value;
        return 0;
    });
    return RunOnce(RunSetup{imageSize, 38400, true, profile}, choices, true);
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

const int kDamaged = 2;           // a packet damaged on the line (the receiver answers as its profile says)
const int kEotNaked = 1;

// The receiver's own NAK crosses the next block. CRC mode, 50 ms of latency
// each way, its own NAK 6 s after the last byte it received (then every 5 s),
// silence for a damaged packet, a 0.95 s flash write of block 2. Block 2's
// first send is damaged: the sender waits out its reply time, sends it again,
// has the ACK, and waits a reply time more for the first send's answer, which
// never comes. The receiver, silent for 6 s since block 2's copy, NAKs on its
// own just before block 3 reaches it: the NAK reaches the sender 46 ms after
// block 3 was handed to the port, before that block's last byte can have left
// the wire, so it cannot be block 3's answer. Read as one, it made the sender
// send block 3 again and read the first send's ACK as the copy's, and the
// copy's ACK as block 4's: a damaged block 4 was skipped (or, with three
// blocks, an EOT NAKed was taken as acknowledged).
TEST(SenderSimulation, OwnNakCrossingTheNextBlock) {
    struct Case {
        const char* name;
        int imageSize;
        ReceiverProfile profile;
        std::vector<Scripted> script;
    };
    ReceiverProfile sixteen = CrossingNakReceiver();
    sixteen.latencyUs = 16 * kMs;
    sixteen.flashUs = 985 * kMs;
    ReceiverProfile seven = CrossingNakReceiver();
    seven.ownTimerUs = 7 * kSecond;
    seven.flashUs = 1950 * kMs;
    const Case cases[] = {
        {"four blocks, block 4 damaged", 4096, CrossingNakReceiver(),
         {{ChoiceKind::kUnitFate, 2, 0, kDamaged}, {ChoiceKind::kUnitFate, 4, 0, kDamaged}}},
        {"three blocks, the first EOT NAKed", 3072, CrossingNakReceiver(),
         {{ChoiceKind::kUnitFate, 2, 0, kDamaged}, {ChoiceKind::kEotAnswer, 0, 0, kEotNaked}}},
        {"16 ms, a 0.985 s write", 4096, sixteen,
         {{ChoiceKind::kUnitFate, 2, 0, kDamaged}, {ChoiceKind::kUnitFate, 4, 0, kDamaged}}},
        {"a 7 s timer, a 1.95 s write", 4096, seven,
         {{ChoiceKind::kUnitFate, 2, 0, kDamaged}, {ChoiceKind::kUnitFate, 4, 0, kDamaged}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome outcome = RunScript(c.imageSize, c.script, c.profile);
        EXPECT_TRUE(outcome.violations.empty()) << Trace(outcome);
        EXPECT_FALSE(outcome.outsideGuarantee) << Trace(outcome);
        EXPECT_EQ(outcome.result, 0) << Trace(outcome);
    }
}

// Checksum mode's limit: two bit flips that keep the 8-bit sum. The receiver
// takes the block, the run succeeds with other bytes on the device, and the
// run is outside the guarantee; in CRC mode the same damage is seen, the
// block goes again and the device keeps the image.
TEST(SenderSimulation, DamageTheChecksumCannotSee) {
    const int kChecksumMode = 1;
    const int kSumKept = 5;
    const RunOutcome checksum = RunScript(2100, {{ChoiceKind::kReceiverMode, 0, 0, kChecksumMode},
                                                 {ChoiceKind::kUnitFate, 2, 0, kSumKept}});
    EXPECT_EQ(checksum.result, 0) << Trace(checksum);
    EXPECT_FALSE(checksum.keptImage) << Trace(checksum);
    EXPECT_TRUE(checksum.outsideGuarantee) << Trace(checksum);
    EXPECT_TRUE(checksum.violations.empty()) << Trace(checksum);
    const RunOutcome crc = RunScript(2100, {{ChoiceKind::kUnitFate, 2, 0, kSumKept}});
    EXPECT_EQ(crc.result, 0) << Trace(crc);
    EXPECT_TRUE(crc.keptImage) << Trace(crc);
    EXPECT_FALSE(crc.outsideGuarantee) << Trace(crc);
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
