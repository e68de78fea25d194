/*
 * Copies each port name the system's list gives into a standard string, keeping the order.
 */
#include "cli/station/port_list.h"

#include "serial/serial_port_list.h"

std::vector<std::string> CurrentSerialPorts() {
    std::vector<std::string> names;
    for (const CString& name : ListSerialPorts()) names.emplace_back(name.GetString());
    return names;
}
