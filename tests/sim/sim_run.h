// One simulated download: kelcli's serial run as it is (opening the port,
// DownloadImage with the frame and the XMODEM-1K sender, the closing
// steps) against the receiver model over the simulated line, and the checks
// every run must pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/sim_choices.h"
#include "tests/sim/sim_profile.h"

namespace ksim {

struct RunSetup {
    int imageSize;
    int userSpeed;
    bool wideChoices;  // every kind of noise and damage (random runs), not only the searched ones
    ReceiverProfile profile;
};

struct RunOutcome {
    int result = 0;
    std::int64_t durationUs = 0;
    bool outsideGuarantee = false;  // the receiver and line were outside the guarantee of a success
    // Damage the receiver's check could not see (checksum mode), or a byte of
    // its own timer that crossed a packet and came after its last byte left:
    // a success then promises nothing.
    bool noPromise = false;
    bool keptImage = false;  // the receiver kept exactly the image and its fill
    std::vector<std::string> violations;
    std::vector<std::string> trace;  // when asked for
};

// The worst-case time of a run of `blocks` blocks, as docs/success.md states it.
std::int64_t WorstCaseRunUs(int blocks);

RunOutcome RunOnce(const RunSetup& setup, CChoiceSource& choices, bool tracing);

}  // namespace ksim
