// One device is one unit: the key under which a station knows a port, so
// that two names of one device are found to be the same port. What makes two
// names one device is the system's own rule, so each platform gives the key.
#pragma once

#include <string>

// Windows: the name without a leading "\\.\" in upper case (COM3, com3 and
// \\.\COM3 are one port). Linux: the device number of the character device
// the path leads to (a /dev/serial/by-id link and its ttyUSB0 are one
// port); a path that leads to no device yet keeps its own spelling, case
// and all (/dev/ttyACM0 and /dev/TTYACM0 are two paths).
std::string PortIdentity(const std::string& name);

// The name alone as the system compares port names: Windows as above, Linux
// the path as spelt. Automatic mode follows a name's comings and goings by
// it (a device number is used again by the next device that comes).
std::string PortNameKey(const std::string& name);
