// The serial link on Windows: the one global port object that the link's
// operations (serial/port_link.h) work on, and the chosen port's name. The
// object is for one thread at a time; outside the link only its codes and
// settings are read.
#pragma once

#include "framework/afx_string.h"
#include "serial/port_link.h"
#include "serial/serial_port.h"

extern CSerial g_serial;      // closed at start-up, closed by its destructor at exit
extern CString g_strPort;     // chosen port name, e.g. "COM3"; kept by the main dialog
