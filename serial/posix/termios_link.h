// What the serial link on a termios device offers beside the operations of
// serial/port_link.h: the port it opens, and why the last operation failed.
#pragma once

#include <string>

// The port the link opens: a device path ("/dev/ttyUSB0",
// "/dev/serial/by-id/...") or a bare name, taken from /dev ("ttyUSB0").
void SetLinkPort(const std::string& name);
// The device path that name stands for.
std::string LinkPortPath(const std::string& name);

// The errno of the link's last failure (0 after a success); EBUSY when
// another program holds the port.
int PortLastError();
