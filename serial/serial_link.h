// The serial link on Windows: the one global port object and the small
// operations that the download uses on it (serial/port_link.h). All of them
// work on g_serial, which is for one thread at a time.
#pragma once

#include "framework/afx_string.h"
#include "serial/port_link.h"
#include "serial/serial_port.h"

extern CSerial g_serial;      // closed at start-up, closed by its destructor at exit
extern CString g_strPort;     // chosen port name, e.g. "COM3"; kept by the main dialog

// PortWrite's steps on any port object; PortWrite is this on g_serial. Each
// chunk is copied into the link's own buffer before it is written.
int PortWriteOn(CSerial& port, int count, const void* data);
