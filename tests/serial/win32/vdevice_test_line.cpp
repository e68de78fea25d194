// The link's test line under Wine: a virtual serial device (tools/vdevice.py)
// on a COM port, chosen in g_strPort.
#include "tests/serial/link_test_line.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "serial/serial_link.h"
#include "tests/serial/serial_test_util.h"
#include "tests/support/vdevice_client.h"

namespace linktest {
namespace {

// Two lowercase digits per byte with no separator, so 0x0a 0x42 becomes "0a42"; an empty input
// gives an empty text.
std::string Hex(const Bytes& bytes) {
    std::string text;
    // Two digits and the terminating NUL that snprintf writes.
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Builds the device's JSON script by joining raw-string pieces around the values: kSend with the
// byte 0x42 and after 1 gives {"role":"send","bytes":"42","after":1}. Hex digits need no JSON
// escaping, whatever the bytes are.
std::string ScriptOf(const Role& role) {
    switch (role.kind) {
    case Role::kEcho:
        return R"({"role":"echo"})";
    case Role::kSend:
        return R"({"role":"send","bytes":")" + Hex(role.bytes) + R"(","after":)" + std::to_string(role.after) + "}";
    case Role::kDrip:
        return R"({"role":"drip","byte":")" + Hex(role.bytes) + R"(","interval_ms":)" +
               std::to_string(role.intervalMs) + R"(,"duration_ms":)" + std::to_string(role.durationMs) + "}";
    case Role::kSilent:
        // Leaves the switch for the silent script below, which also serves a kind without a case.
        break;
    }
    return R"({"role":"silent"})";
}

Bytes AsBytes(const std::vector<uint8_t>& bytes) { return Bytes(bytes.begin(), bytes.end()); }

class VdeviceLine : public Line {
public:
    explicit VdeviceLine(const Role& role) : m_device(ScriptOf(role)) {}
    bool Ok() const { return m_device.Ok(); }
    const std::string& Com() const { return m_device.Com(); }

    // After 10 s this returns what has arrived, so the result can be shorter than count; it can
    // also be longer.
    Bytes Received(std::size_t count) override {
        return AsBytes(serialtest::AwaitBytes(m_device, "in", count, 10000));
    }
    // Does not wait: call Received first, or bytes still on their way are missing.
    Bytes ReceivedAt(int speed) override { return AsBytes(m_device.Bytes("in", speed)); }
    std::size_t Sent(std::size_t count) override {
        return serialtest::AwaitBytes(m_device, "out", count, 10000).size();
    }
    bool LinkHolds(std::size_t count) override {
        // Before the port is opened Wine has no queue to look at: what the
        // device has sent (Sent) waits in the pty for the open.
        if (!g_serial.IsOpen()) return true;
        serialtest::Stopwatch watch;
        // The queue is looked at once before the clock, and a failed ClearCommError just means
        // another try.
        do {
            DWORD errors = 0;
            COMSTAT status = {};
            if (ClearCommError(g_serial.Handle(), &errors, &status) && status.cbInQue >= count) return true;
            Sleep(10);
        } while (watch.ElapsedMs() < 5000);
        return false;
    }
    void Hangup() override { m_device.Hangup(); }

private:
    vdevice::Device m_device;
};

}  // namespace

std::unique_ptr<Line> Attach(const Role& role) {
    std::unique_ptr<VdeviceLine> line(new VdeviceLine(role));
    // On failure g_strPort keeps its earlier value.
    if (!line->Ok()) return nullptr;
    g_strPort = line->Com().c_str();
    return std::unique_ptr<Line>(line.release());
}

int ChooseNoSuchPort() {
    g_strPort = "COM249";
    return ERROR_FILE_NOT_FOUND;
}

// Clears only the choice of port; a port that is open stays open.
void ForgetPort() {
    g_strPort.Empty();
    g_nBaudRate = 0;
}

}  // namespace linktest
