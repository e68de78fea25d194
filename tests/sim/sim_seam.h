// The world the simulated serial link and transfer platform act on (they
// implement serial/port_link.h and transfer/transfer_platform.h for the
// simulation). Set for the length of one run, on the one thread that runs it.
#pragma once

#include <vector>

namespace ksim {

class CSimWorld;

// The world of the run under way; null between runs.
extern CSimWorld* g_simWorld;

void BindSimulation(CSimWorld* world, const std::vector<unsigned char>* image);

}  // namespace ksim
