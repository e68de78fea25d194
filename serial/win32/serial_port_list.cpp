#include "serial/win32/serial_port_list.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "framework/unique_handle.h"

namespace {

// The registry's list of serial devices: one value per port, the data being
// the port's name (such as COM3).
const char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";
// The longest value name the registry allows, with its NUL. The name is the
// driver's device path and says nothing about the port, but it must fit for
// the value to be read at all: a driver with a long device name must not
// cost its port.
const DWORD kValueNameSize = 16384;
// The longest port name taken, with its NUL; data that needs more is no
// port name and is left out.
const DWORD kPortNameSize = 100;
// Used when the key cannot be opened: COM1 to COM20.
const int kFallbackPortCount = 20;

bool IsControlCharacter(unsigned char ch) { return ch < 0x20 || ch == 0x7F; }

// The port name a value's data holds: REG_SZ text, one line, not blank, its
// NUL (if stored) at the end and nowhere before. Empty for anything else.
CString PortNameOf(DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_SZ) return CString();
    // Text stored with its NUL (as it should be) or without it.
    DWORD length = size;
    if (length > 0 && data[length - 1] == '\0') --length;
    bool blank = true;
    for (DWORD i = 0; i < length; ++i) {
        if (data[i] == '\0' || IsControlCharacter(data[i])) return CString();
        if (data[i] != ' ') blank = false;
    }
    if (blank) return CString();
    return CString(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

bool Contains(const std::vector<CString>& names, const CString& name) {
    for (const CString& known : names) {
        if (known == name.GetString()) return true;
    }
    return false;
}

// Appends the names of the serial device map; false when it cannot be opened.
// Every value is looked at: one that is no usable port name is left out and
// the next one read, so one odd driver never hides the other ports.
bool AppendRegisteredPorts(std::vector<CString>& names) {
    CUniqueRegKey key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kSerialCommKey, key.Receive()) != ERROR_SUCCESS) return false;
    std::vector<char> valueName(kValueNameSize);
    for (DWORD index = 0;; ++index) {
        BYTE data[kPortNameSize];
        DWORD nameSize = kValueNameSize;
        DWORD dataSize = sizeof data;
        DWORD type = REG_NONE;
        const LONG status =
            RegEnumValueA(key.Get(), index, valueName.data(), &nameSize, nullptr, &type, data, &dataSize);
        if (status == ERROR_MORE_DATA) continue;  // data too long for a port name
        if (status != ERROR_SUCCESS) break;       // ERROR_NO_MORE_ITEMS, or the key went
        const CString name = PortNameOf(type, data, dataSize);
        // Two values naming one port offer it once.
        if (!name.IsEmpty() && !Contains(names, name)) names.push_back(name);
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
