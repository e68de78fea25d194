// Where a port is on the machine, as the system tells it: a fixture's slot
// stays the same slot when the system gives its adapter another name (a COM
// number moved, a ttyUSB renumbered after a replug). Each platform asks its
// own: Linux the /dev/serial/by-path name of the port's device, else the USB
// path of the device in /sys; Windows the device's location paths or its
// location information.
#pragma once

#include <string>

// Empty when the system does not tell (a virtual port, a port not there).
std::string PortLocation(const std::string& port);

// The unit's slot in the record: where its port is, else the port as named.
inline std::string PortSlot(const std::string& port) {
    const std::string location = PortLocation(port);
    return location.empty() ? port : location;
}
