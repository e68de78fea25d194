// The serial link's operations on the simulated port: the same contract as
// the Windows and termios links (time limits, the drain's 1 s of silence and
// 3 s in all, the reopen's 100 ms pause), in virtual time.
#include "serial/port_link.h"

#include "tests/sim/sim_seam.h"
#include "tests/sim/sim_world.h"

int g_nBaudRate = 0;

using ksim::g_simWorld;

int OpenPort(int speed) {
    g_simWorld->OpenPort(LinkSpeedFor(speed));
    return 0;
}

void ClosePort() { g_simWorld->ClosePort(); }

int ReopenPort() {
    ClosePort();
    g_simWorld->AdvanceTo(g_simWorld->Now() + 100 * ksim::kMs);
    return OpenPort(0);
}

int PortPurge() {
    g_simWorld->ClearInput();
    return 0;
}

int PortWrite(int count, const void* data) {
    g_simWorld->Write(static_cast<const unsigned char*>(data), count);
    return 0;
}

int PortSendByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    g_simWorld->Write(&byte, 1);
    return 0;
}

int PortReadByte(int timeoutMs) { return g_simWorld->ReadByte(timeoutMs); }

void PortDrainInput() {
    const std::int64_t begun = g_simWorld->Now();
    for (;;) {
        const std::int64_t left = 3000 * ksim::kMs - (g_simWorld->Now() - begun);
        if (left <= 0) return;
        const int waitMs = static_cast<int>(left < 1000 * ksim::kMs ? (left + ksim::kMs - 1) / ksim::kMs : 1000);
        if (g_simWorld->ReadByte(waitMs) < 0) return;
    }
}

int PortClearInput() {
    g_simWorld->ClearInput();
    return 0;
}

// Nothing stops a simulated run from outside: the abort is never set.
void SetPortAbort(bool) {}
bool PortAbortIsSet() { return false; }
bool PortLastWriteRefused() { return false; }
// The simulated device is never unplugged: its line is never lost.
bool PortLineLost() { return false; }
int PortLineLostError() { return 0; }
void PortCancelPendingIo() {}
