/*
 * Builds the receiver and line profiles that simulated runs are set up with. Small helpers take a
 * profile by value, change a few fields and return it, so variants can be nested without touching
 * their base. The fixed tables are built on first use and handed out by reference, the longer one
 * starting from the shorter; RandomProfile draws its fields from a generator instead. Fields hold
 * microseconds, while the helpers take milliseconds and Describe prints them.
 */
#include "tests/sim/sim_profile.h"

#include <cstdio>

namespace ksim {

namespace {

const std::int64_t kMsUs = 1000;
const std::int64_t kSecondUs = 1000000;

const char* ReplyName(BadReply reply) {
    switch (reply) {
    case BadReply::kNak: return "NAK";
    case BadReply::kStartByte: return "start byte";
    case BadReply::kSilent: return "silence";
    }
    return "?";
}

ReceiverProfile Named(const char* name) {
    ReceiverProfile profile;
    profile.name = name;
    return profile;
}

// A receiver within the guarantee on a line without latency: NAK on damage,
// its own NAK after 10 s of silence.
ReceiverProfile Plain() { return Named("plain"); }

// The name is copied into the profile's string, so callers may pass c_str() of a temporary: it
// lives until the whole call expression is done.
ReceiverProfile Varied(const char* name, ReceiverProfile profile) {
    profile.name = name;
    return profile;
}

ReceiverProfile WithLatency(ReceiverProfile profile, std::int64_t ms) {
    profile.latencyUs = ms * kMsUs;
    return profile;
}

// ownRepeatUs stays as it was: a receiver that repeats every 5 s still does so after its first
// timer is set to 7 s.
ReceiverProfile WithTimer(ReceiverProfile profile, std::int64_t ms, TimerFrom from) {
    profile.ownTimerUs = ms * kMsUs;
    profile.ownFrom = from;
    return profile;
}

// Silences the answer to a damaged or cut packet and nothing else; the receiver's own timer still
// sends its ownReply.
ReceiverProfile Silent(ReceiverProfile profile) {
    profile.badReply = BadReply::kSilent;
    return profile;
}

ReceiverProfile WithFlash(ReceiverProfile profile, int block, std::int64_t ms, FlashInput input) {
    profile.flashBlock = block;
    profile.flashUs = ms * kMsUs;
    profile.flashInput = input;
    return profile;
}

}  // namespace

std::string ReceiverProfile::Describe() const {
    char text[400];
    // Times are cut to whole milliseconds, and a text longer than the buffer is cut off by
    // snprintf. The block text comes from a temporary string, which lasts until the snprintf call
    // has returned. A repeat of 0 is printed as the timer itself, which is how the receiver uses
    // it.
    std::snprintf(text, sizeof text,
                  "%s: latency %lld ms%s, own %s after %lld ms (0: none) from its last %s (then every %lld ms), damage: %s, "
                  "char time-out %lld ms, start %lld ms then every %lld ms, out of step: %s, flash %lld ms on %s "
                  "(input %s)",
                  name.c_str(), static_cast<long long>(latencyUs / kMsUs), paced ? "" : " (not paced by the line)",
                  ReplyName(ownReply),
                  static_cast<long long>(ownTimerUs / kMsUs), ownFrom == TimerFrom::kLastByte ? "byte" : "answer",
                  static_cast<long long>((ownRepeatUs ? ownRepeatUs : ownTimerUs) / kMsUs), ReplyName(badReply),
                  static_cast<long long>(charTimeoutUs / kMsUs), static_cast<long long>(startDelayUs / kMsUs),
                  static_cast<long long>(startIntervalUs / kMsUs),
                  outOfStep == OutOfStep::kNak ? "NAK" : outOfStep == OutOfStep::kIgnore ? "ignored" : "CAN CAN",
                  static_cast<long long>(flashUs / kMsUs),
                  flashBlock < 0 ? "every block" : flashBlock == 0 ? "no block" : ("block " + std::to_string(flashBlock)).c_str(),
                  flashInput == FlashInput::kKept ? "kept" : flashInput == FlashInput::kLost ? "lost" : "16-byte FIFO");
    return text;
}

// The first own reply comes after 6 s of silence, the following ones 5 s apart. The replies keep
// their default, NAK.
ReceiverProfile LrzszRx() {
    ReceiverProfile profile = Named("lrzsz rx -X");
    profile.ownTimerUs = 6 * kSecondUs;
    profile.ownRepeatUs = 5 * kSecondUs;
    profile.ownFrom = TimerFrom::kLastByte;
    return profile;
}

// With ownRepeatUs left at 0 the 2.25 s timer also sets the repeat, and each answer starts it
// afresh.
ReceiverProfile CAnsweringBootloader() {
    ReceiverProfile profile = Named("bootloader answering with C");
    profile.badReply = BadReply::kStartByte;
    profile.ownReply = BadReply::kStartByte;
    profile.ownTimerUs = 2250 * kMsUs;
    profile.ownFrom = TimerFrom::kLastAnswer;
    profile.charTimeoutUs = 50 * kMsUs;
    return profile;
}

// Since a damaged packet gets no answer, the NAK from its own timer is what asks for that packet
// again.
ReceiverProfile CrossingNakReceiver() {
    ReceiverProfile profile = Named("own NAK crossing the next block");
    profile.latencyUs = 50 * kMsUs;
    profile.ownTimerUs = 6 * kSecondUs;
    profile.ownRepeatUs = 5 * kSecondUs;
    profile.badReply = BadReply::kSilent;
    profile.flashBlock = 2;
    profile.flashUs = 950 * kMsUs;
    return profile;
}

const std::vector<ReceiverProfile>& TestProfiles() {
    static const std::vector<ReceiverProfile> profiles = {
        Plain(),
        LrzszRx(),
        CAnsweringBootloader(),
        CrossingNakReceiver(),
    };
    return profiles;
}

// The list begins with the test profiles, so whatever the short search covers the long one covers
// too. The lambda lets the table be filled step by step and still be constant afterwards.
const std::vector<ReceiverProfile>& SearchedProfiles() {
    static const std::vector<ReceiverProfile> profiles = [] {
        std::vector<ReceiverProfile> list = TestProfiles();
        const ReceiverProfile silent = Silent(LrzszRx());
        // The other crossings once measured: 16 ms and a 0.985 s write; a 7 s timer and a 1.95 s write.
        list.push_back(Varied("crossing, 16 ms", WithFlash(WithLatency(CrossingNakReceiver(), 16), 2, 985,
                                                            FlashInput::kKept)));
        // The timer is changed from 6 to 7 s, but the 50 ms latency and the 5 s repeat are those
        // of the base profile.
        list.push_back(Varied("crossing, 7 s timer", WithFlash(WithTimer(CrossingNakReceiver(), 7000,
                                                                         TimerFrom::kLastByte), 2, 1950,
                                                               FlashInput::kKept)));
        list.push_back(Varied("crossing, 1.0 s write", WithFlash(CrossingNakReceiver(), 2, 1000, FlashInput::kKept)));
        for (std::int64_t ms : {1, 16, 50})
            list.push_back(Varied(("latency " + std::to_string(ms) + " ms").c_str(), WithLatency(silent, ms)));
        // Each duration is tried from both starting points, which makes 14 profiles. All have 16
        // ms of latency and leave a damaged packet unanswered.
        for (std::int64_t ms : {1000, 2000, 3000, 4500, 6000, 7000, 10000}) {
            list.push_back(Varied(("timer " + std::to_string(ms) + " ms from the last byte").c_str(),
                                  WithTimer(WithLatency(silent, 16), ms, TimerFrom::kLastByte)));
            list.push_back(Varied(("timer " + std::to_string(ms) + " ms from the last answer").c_str(),
                                  WithTimer(WithLatency(silent, 16), ms, TimerFrom::kLastAnswer)));
        }
        // Varied gets a copy, so the same local can be changed and pushed again; here the
        // character time-out is the one field that differs between the two entries.
        ReceiverProfile quick = Plain();
        quick.charTimeoutUs = 50 * kMsUs;
        list.push_back(Varied("char time-out 50 ms", quick));
        quick.charTimeoutUs = 2 * kSecondUs;
        list.push_back(Varied("char time-out 2 s", quick));
        ReceiverProfile start = Plain();
        start.startDelayUs = 50 * kMsUs;
        start.startIntervalUs = 500 * kMsUs;
        list.push_back(Varied("start every 0.5 s", start));
        start.startDelayUs = 1 * kSecondUs;
        start.startIntervalUs = 4250 * kMsUs;
        list.push_back(Varied("start every 4.25 s", start));
        ReceiverProfile step = Plain();
        step.outOfStep = OutOfStep::kIgnore;
        list.push_back(Varied("out of step ignored", step));
        step.outOfStep = OutOfStep::kCancel;
        list.push_back(Varied("out of step cancelled", step));
        // Both writes, 4.5 s and 5.5 s, are shorter than the 6 s own timer of the profile they are
        // laid on.
        for (FlashInput input : {FlashInput::kKept, FlashInput::kLost, FlashInput::kFifo16}) {
            const char* said = input == FlashInput::kKept ? "kept" : input == FlashInput::kLost ? "lost" : "FIFO";
            list.push_back(Varied(("flash 4.5 s on block 1, input " + std::string(said)).c_str(),
                                  WithFlash(LrzszRx(), 1, 4500, input)));
            list.push_back(Varied(("flash 5.5 s on every block, input " + std::string(said)).c_str(),
                                  WithFlash(WithLatency(LrzszRx(), 16), -1, 5500, input)));
        }
        list.push_back(Varied("bootloader, 50 ms", WithLatency(CAnsweringBootloader(), 50)));
        ReceiverProfile usb = LrzszRx();
        usb.paced = false;
        list.push_back(Varied("USB device, not paced by the line", usb));
        list.push_back(Varied("USB device, not paced, 1 ms", WithLatency(usb, 1)));
        return list;
    }();
    return profiles;
}

// The draws are part of what a seed means: adding, removing or reordering one changes the profiles
// of existing seeds.
ReceiverProfile RandomProfile(std::mt19937_64& random) {
    auto pick = [&random](std::uint64_t n) { return static_cast<int>(random() % n); };
    static const std::int64_t kLatencies[] = {0, 1, 16, 50};
    static const std::int64_t kTimers[] = {1000, 2000, 2250, 3000, 4500, 6000, 7000, 10000, 0};
    ReceiverProfile profile = Named("random");
    profile.latencyUs = kLatencies[pick(4)] * kMsUs;
    profile.paced = pick(8) != 0;
    // The ninth entry is 0, so about one profile in nine has no timer of its own.
    profile.ownTimerUs = kTimers[pick(9)] * kMsUs;
    profile.ownRepeatUs = pick(2) ? 5 * kSecondUs : 0;
    profile.ownFrom = pick(2) ? TimerFrom::kLastAnswer : TimerFrom::kLastByte;
    profile.ownReply = pick(2) ? BadReply::kStartByte : BadReply::kNak;
    // The cast needs BadReply to have exactly the values 0 to 2; an enumerator added there is not
    // drawn until the 3 is raised. The same holds for the other two casts below.
    profile.badReply = static_cast<BadReply>(pick(3));
    // The largest pick is one less than its argument: 50 + 10 * 195 gives 2000 ms here, and the
    // next two lines reach 1000 ms and 4250 ms in the same way.
    profile.charTimeoutUs = (50 + 10 * pick(196)) * kMsUs;
    profile.startDelayUs = (50 + 10 * pick(96)) * kMsUs;
    profile.startIntervalUs = (500 + 10 * pick(376)) * kMsUs;
    profile.outOfStep = static_cast<OutOfStep>(pick(3));
    const int flash = pick(4);  // none, block 1, block 2, every block
    // A draw of 3 becomes -1, every block; 0, 1 and 2 stand as they are. Without a flash write no
    // length is drawn, so the input habit then comes from an earlier number of the stream. The
    // longest write is 10 * 450 = 4500 ms.
    profile.flashBlock = flash == 3 ? -1 : flash;
    // In steps of 10 ms, so that the writes whose end meets a timer come up.
    profile.flashUs = flash == 0 ? 0 : 10 * pick(451) * kMsUs;
    profile.flashInput = static_cast<FlashInput>(pick(3));
    return profile;
}

}  // namespace ksim
