// The serial ports this machine offers: the names the system lists in its
// registry's serial device map, or COM1 to COM20 when that map cannot be read.
// The main dialog's port box and kelcli --list show the same names.
#pragma once

#include <vector>

#include "framework/afx_string.h"

// The port names in the registry's order (HKLM "Hardware\DeviceMap\SerialComm",
// each value's data taken as a name), each once. A value that holds no usable
// port name (not REG_SZ, empty or blank, 100 bytes or more with its NUL, more
// than one line, a NUL inside) is left out and the values after it are still
// read. When the key cannot be opened: COM1 to COM20, in that order. An empty
// key gives an empty list.
std::vector<CString> ListSerialPorts();
