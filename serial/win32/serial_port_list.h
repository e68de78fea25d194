// The serial ports this machine offers: the names the system lists in its
// registry's serial device map, or COM1 to COM20 when that map cannot be read.
// The main dialog's port box and kelcli --list show the same names.
#pragma once

#include <vector>

#include "framework/afx_string.h"

// The port names in the registry's order (HKLM "Hardware\DeviceMap\SerialComm",
// each value's data taken as a name). A value whose name or data needs more
// than 100 bytes ends the list there. When the key cannot be opened: COM1 to
// COM20, in that order. An empty key gives an empty list.
std::vector<CString> ListSerialPorts();
