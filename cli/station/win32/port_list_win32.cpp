#include "cli/station/port_list.h"

#include "serial/win32/serial_port_list.h"

// A listed COM port is there when the system's serial device map lists it:
// the map is what an arriving adapter changes.
std::vector<std::string> CurrentSerialPorts(const std::vector<std::string>& /*listed*/) {
    std::vector<std::string> names;
    for (const CString& name : ListSerialPorts()) names.emplace_back(name.GetString());
    return names;
}
