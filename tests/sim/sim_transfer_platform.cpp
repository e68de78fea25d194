// The transfer's platform pieces for the simulation: the pause and the tick
// count run on the virtual clock, the image file is the run's image in memory.
#include "transfer/transfer_platform.h"

#include <cstdlib>
#include <cstring>

#include "tests/sim/sim_seam.h"
#include "tests/sim/sim_world.h"

namespace ksim {
CSimWorld* g_simWorld = nullptr;
namespace {
const std::vector<unsigned char>* s_image = nullptr;
bool s_imageOpen = false;
}  // namespace

void BindSimulation(CSimWorld* world, const std::vector<unsigned char>* image) {
    g_simWorld = world;
    s_image = image;
    s_imageOpen = false;
}
}  // namespace ksim

using ksim::g_simWorld;

void TransferPause(std::uint32_t ms) { g_simWorld->AdvanceTo(g_simWorld->Now() + ms * ksim::kMs); }

unsigned long long SteadyMilliseconds() { return static_cast<unsigned long long>(g_simWorld->Now() / ksim::kMs); }

bool OpenImageFile(const char*) {
    ksim::s_imageOpen = ksim::s_image != nullptr;
    return ksim::s_imageOpen;
}

long long ImageFileLength() { return ksim::s_imageOpen ? static_cast<long long>(ksim::s_image->size()) : -1; }

bool ReadImageFile(unsigned char* buffer, int size) {
    if (!ksim::s_imageOpen || size < 0 || static_cast<size_t>(size) > ksim::s_image->size()) return false;
    std::memcpy(buffer, ksim::s_image->data(), static_cast<size_t>(size));
    return true;
}

void CloseImageFile() { ksim::s_imageOpen = false; }

unsigned char* AllocateImageBuffer(int size) {
    if (size <= 0) return nullptr;
    return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
}

void FreeImageBuffer(unsigned char* buffer) { std::free(buffer); }
