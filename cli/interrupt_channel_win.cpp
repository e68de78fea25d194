#include "cli/interrupt_channel.h"

#include <windows.h>

#include "cli/run_stop.h"

namespace {

// Blocks in ReadFile for the whole run; the process ends with it still there,
// which is harmless: it holds nothing but the read.
DWORD WINAPI ListenForInterrupt(LPVOID) {
    char byte = 0;
    DWORD read = 0;
    // Whatever the read gives (a byte, the end, an error), the station wants the run to stop.
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr);
    StopRunAsCtrlC();
    return 0;
}

}  // namespace

bool ListenForInterruptOnStdin() {
    const HANDLE thread = CreateThread(nullptr, 0, ListenForInterrupt, nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);  // result ignored: the thread runs on without its handle
    return true;
}
