// The serial ports the system lists now (the same list as kelcli --list).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> CurrentSerialPorts();
