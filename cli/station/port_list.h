// The serial ports there now, for automatic mode: the system's list (the
// same as kelcli --list), and where the system names a port by where its
// device is (Linux), each `listed` port whose device is there.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> CurrentSerialPorts(const std::vector<std::string>& listed);
