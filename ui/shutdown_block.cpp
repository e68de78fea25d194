#include "ui/shutdown_block.h"

namespace {

typedef BOOL(WINAPI* ShutdownBlockReasonCreateFn)(HWND, LPCWSTR);
typedef BOOL(WINAPI* ShutdownBlockReasonDestroyFn)(HWND);

// user32 is loaded in every GUI process; a function it lacks is null.
// GetProcAddress hands back a generic entry point; the cast goes through the
// generic function type so the compiler sees it is meant.
template <typename Fn>
Fn User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(user32, name)));
}

}  // namespace

bool SetShutdownBlockReason(HWND window, const wchar_t* reason) {
    const auto create = User32Function<ShutdownBlockReasonCreateFn>("ShutdownBlockReasonCreate");
    return create != nullptr && create(window, reason) != FALSE;
}

void ClearShutdownBlockReason(HWND window) {
    const auto destroy = User32Function<ShutdownBlockReasonDestroyFn>("ShutdownBlockReasonDestroy");
    // Fails only when no reason was set: nothing to clear then.
    if (destroy != nullptr) destroy(window);
}
