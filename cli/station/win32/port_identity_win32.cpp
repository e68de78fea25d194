/*
 * Reduces a port name to a key for comparison: a leading device prefix goes and the rest is
 * upper-cased, so \\.\com12 and COM12 both give COM12.
 */
#include "cli/station/port_identity.h"

#include <cctype>

namespace {
const char kDeviceNamespace[] = "\\\\.\\";
}

std::string PortIdentity(const std::string& name) {
    std::string key = name.compare(0, sizeof kDeviceNamespace - 1, kDeviceNamespace) == 0
                          ? name.substr(sizeof kDeviceNamespace - 1)
                          : name;
    for (char& ch : key) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return key;
}

std::string PortNameKey(const std::string& name) { return PortIdentity(name); }
