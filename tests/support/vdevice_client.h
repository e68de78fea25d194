// Client side of the virtual serial device server (tools/vdevice.py), for
// tests that run under Wine: a test asks for a device with a script, opens
// the COM port it gets, and reads the device's record afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdevice {

struct Event {
    double ms = 0;          // time since the device was opened
    std::string kind;       // "in" (to the device), "out", "speed", "flush"
    int speed = 0;          // line speed in force when it happened
    std::vector<uint8_t> bytes;
};

class Device {
public:
    // Opens a device that plays the given JSON script, e.g. {"role":"echo"}.
    explicit Device(const std::string& scriptJson);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& Com() const { return m_com; }   // e.g. "COM21"
    bool Ok() const { return !m_com.empty(); }
    const std::string& Error() const { return m_error; }

    std::vector<Event> Record() const;
    std::string State() const;                          // the role's state as JSON
    void Hangup();                                      // the line goes dead

    // All bytes of one kind, concatenated, optionally only those at a speed.
    std::vector<uint8_t> Bytes(const std::string& kind, int speed = 0) const;

private:
    std::string m_com;
    std::string m_error;
};

// One request to the server; returns the reply lines ("ERR ..." on failure).
std::vector<std::string> Request(const std::string& line);

}  // namespace vdevice
