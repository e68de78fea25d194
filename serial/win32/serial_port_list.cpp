#include "serial/win32/serial_port_list.h"

#include <windows.h>

#include <cstdio>

#include "framework/unique_handle.h"

namespace {

// The registry's list of serial devices: one value per port, the data being
// the port's name (such as COM3).
const char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";
// Both buffers of a value read from that key, in bytes; a value whose name or
// data needs more ends the list there.
const DWORD kRegistryTextSize = 100;
// Used when the key cannot be opened: COM1 to COM20.
const int kFallbackPortCount = 20;

// Appends the names of the serial device map; false when it cannot be opened.
bool AppendRegisteredPorts(std::vector<CString>& names) {
    CUniqueRegKey key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kSerialCommKey, key.Receive()) != ERROR_SUCCESS) return false;
    for (DWORD index = 0;; ++index) {
        char name[kRegistryTextSize];
        // One byte more than the system may fill: data that is not text (or
        // text stored without its NUL) still ends inside the buffer.
        BYTE data[kRegistryTextSize + 1];
        DWORD nameSize = kRegistryTextSize;
        DWORD dataSize = kRegistryTextSize;
        DWORD type = 0;  // not looked at: the data is taken as text whatever its type
        LONG status = RegEnumValueA(key.Get(), index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or a value too big
        data[dataSize < kRegistryTextSize ? dataSize : kRegistryTextSize] = '\0';
        names.emplace_back(reinterpret_cast<const char*>(data));
    }
    return true;
}

void AppendFallbackPorts(std::vector<CString>& names) {
    for (int port = 1; port <= kFallbackPortCount; ++port) {
        char name[16];
        snprintf(name, sizeof name, "COM%d", port);
        names.emplace_back(name);
    }
}

}  // namespace

std::vector<CString> ListSerialPorts() {
    std::vector<CString> names;
    if (!AppendRegisteredPorts(names)) AppendFallbackPorts(names);
    return names;
}
