// One simulated download: kelcli's serial run as it is (opening the port,
// DownloadImage with the frame and the XMODEM-1K sender, the closing
// steps) against the receiver model over the simulated line, and the checks
// every run must pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/sim_choices.h"

namespace ksim {

struct RunSetup {
    int imageSize;
    int userSpeed;
    bool wideChoices;  // every kind of noise (random runs), not only the searched ones
};

struct RunOutcome {
    int result = 0;
    std::int64_t durationUs = 0;
    bool outsideGuarantee = false;  // the receiver and line were outside the guarantee of a success
    std::vector<std::string> violations;
    std::vector<std::string> trace;  // when asked for
};

// The worst-case time of a run of `blocks` blocks, as docs/success.md states it.
std::int64_t WorstCaseRunUs(int blocks);

RunOutcome RunOnce(const RunSetup& setup, CChoiceSource& choices, bool tracing);

}  // namespace ksim
