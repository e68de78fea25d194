#include "tests/sim/sim_run.h"

#include <cstdio>

#include "download/serial_run.h"
#include "serial/port_link.h"
#include "tests/sim/sim_receiver.h"
#include "tests/sim/sim_seam.h"
#include "tests/sim/sim_world.h"
#include "transfer/serial_download.h"
#include "transfer/xmodem_bytes.h"

namespace ksim {

namespace {

const int kData = 1024;

// The simulation runs the worker's steps on its own thread, so the runner
// has nothing to wait for.
class CInlineRunner : public IProgressRunner {
public:
    void Cleanup() override {}
    void NeverEndWorkerFromOutside(WorkerLetGoFn) override {}
};

std::vector<unsigned char> ImageOf(int size) {
    std::vector<unsigned char> image(static_cast<size_t>(size));
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(size);
    for (unsigned char& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return image;
}

std::vector<unsigned char> Padded(std::vector<unsigned char> image) {
    const size_t blocks = (image.size() + kData - 1) / kData;
    image.resize(blocks * kData, 0x1A);
    return image;
}

std::string Says(const char* format, long long a = 0, long long b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// What a success promises: the receiver kept exactly the image and its fill,
// in order, and acknowledged the EOT. With an answer later than the
// guarantee covers, only the weaker promise holds: what the receiver kept is
// the image in order, with at most its last block missing (a late answer may
// have been read as the last block's or the EOT's).
void CheckSuccess(const RunOutcome& outcome, const CSimReceiver& receiver, const std::vector<unsigned char>& image,
                  std::vector<std::string>& violations) {
    if (outcome.result != 0 || outcome.noPromise) return;
    const std::vector<unsigned char> whole = Padded(image);
    if (!receiver.EotAcknowledged() && !outcome.outsideGuarantee)
        violations.push_back("success, but the receiver never acknowledged an EOT");
    if (receiver.Kept() == whole) return;
    const bool lastMissing = receiver.Kept().size() + kData == whole.size() &&
                             std::equal(receiver.Kept().begin(), receiver.Kept().end(), whole.begin());
    if (outcome.outsideGuarantee && lastMissing) return;
    violations.push_back(Says("success, but the receiver kept %lld of %lld bytes (or other bytes)",
                              static_cast<long long>(receiver.Kept().size()), static_cast<long long>(whole.size())));
}

// The wire's rules: the frame first at the user's speed; everything of the
// transfer at 115200; the closing bytes (three CAN) last, at the user's
// speed; no CAN at 115200 in a run that succeeded; each packet sent again
// unchanged, blocks in order.
void CheckWire(const std::vector<WireUnit>& wire, int userSpeed, bool success, std::vector<std::string>& violations) {
    const int openSpeed = LinkSpeedFor(userSpeed);
    if (wire.size() < 4 || wire.front().bytes != std::vector<unsigned char>(kDownloadModeFrame, kDownloadModeFrame + 47) ||
        wire.front().speed != openSpeed) {
        violations.push_back("the wire does not begin with the frame at the user's speed");
        return;
    }
    for (size_t i = wire.size() - 3; i < wire.size(); ++i)
        if (wire[i].bytes != std::vector<unsigned char>{kXmodemCan} || wire[i].speed != openSpeed)
            violations.push_back("the wire does not end with three CAN at the user's speed");
    const WireUnit* lastPacket = nullptr;
    int number = 0;
    for (size_t i = 1; i + 3 < wire.size(); ++i) {
        const WireUnit& unit = wire[i];
        if (unit.speed != kTransferSpeed)
            violations.push_back(Says("unit %lld of the transfer went at %lld", static_cast<long long>(i), unit.speed));
        if (success && unit.bytes.size() == 1 && unit.bytes[0] == kXmodemCan)
            violations.push_back("a CAN at 115200 in a run that succeeded");
        if (unit.bytes.size() < 1028 || unit.bytes[0] != kXmodemStx) continue;
        if (lastPacket && lastPacket->bytes[1] == unit.bytes[1]) {
            if (lastPacket->bytes != unit.bytes) violations.push_back("a packet went again changed");
        } else if (unit.bytes[1] != static_cast<unsigned char>(number + 1)) {
            violations.push_back(Says("block number %lld after %lld", unit.bytes[1], number));
        }
        number = unit.bytes[1];
        lastPacket = &unit;
    }
}

}  // namespace

std::int64_t WorstCaseRunUs(int blocks) { return 49 * kSecond + static_cast<std::int64_t>(blocks) * 116 * kSecond; }

RunOutcome RunOnce(const RunSetup& setup, CChoiceSource& choices, bool tracing) {
    const std::vector<unsigned char> image = ImageOf(setup.imageSize);
    CSimWorld world(choices, setup.profile, setup.wideChoices, tracing);
    g_nBaudRate = setup.userSpeed;
    CSimReceiver receiver(world, LinkSpeedFor(setup.userSpeed),
                          std::vector<unsigned char>(kDownloadModeFrame, kDownloadModeFrame + 47));
    world.SetReceiver(&receiver);
    BindSimulation(&world, &image);

    RunOutcome outcome;
    CInlineRunner runner;
    if (!BeginSerialRun()) {
        outcome.violations.push_back("the simulated port did not open");
    } else {
        outcome.result = DownloadImage("image.bin", nullptr);
        FinishSerialRun(runner);
    }
    outcome.durationUs = world.Now();
    outcome.outsideGuarantee = world.OutsideGuarantee();
    outcome.noPromise = world.NoPromise();
    outcome.keptImage = receiver.Kept() == Padded(image);
    world.Trace("run ends: result %d", outcome.result);

    CheckSuccess(outcome, receiver, image, outcome.violations);
    const int blocks = (setup.imageSize + kData - 1) / kData;
    if (outcome.durationUs > WorstCaseRunUs(blocks))
        outcome.violations.push_back(Says("the run took %lld ms, beyond the worst case of %lld ms",
                                          outcome.durationUs / kMs, WorstCaseRunUs(blocks) / kMs));
    CheckWire(world.Wire(), setup.userSpeed, outcome.result == 0, outcome.violations);
    BindSimulation(nullptr, nullptr);
    outcome.trace = world.TraceLines();
    return outcome;
}

}  // namespace ksim
