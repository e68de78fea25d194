// Windows: the Ports class's device whose PortName is the port, and its
// location paths (PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)), else its location
// information ("Port_#0003.Hub_#0001").
#include "cli/station/port_slot.h"

#include <windows.h>

#include <setupapi.h>

#include <vector>

#include "cli/station/port_identity.h"
#include "cli/win32/wide_names_win32.h"

namespace {

// The Ports (COM & LPT) class.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Owns the device list: destroyed in one place.
class CDeviceList {
public:
    CDeviceList() : m_list(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT)) {}
    ~CDeviceList() {
        if (m_list != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_list);  // result ignored: only read
    }
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;
    HDEVINFO Get() const { return m_list; }

private:
    const HDEVINFO m_list;
};

std::string PortNameOf(HDEVINFO list, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(list, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return std::string();
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof name[0];
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);  // result ignored: only read
    return read == ERROR_SUCCESS && type == REG_SZ ? Utf8Name(name) : std::string();
}

// A text property (the first string of a list), or empty.
std::string TextProperty(HDEVINFO list, SP_DEVINFO_DATA& device, DWORD property) {
    std::vector<wchar_t> text(1024, L'\0');
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(list, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                           static_cast<DWORD>((text.size() - 2) * sizeof(wchar_t)), nullptr))
        return std::string();
    return Utf8Name(text.data());
}

}  // namespace

std::string PortLocation(const std::string& port) {
    CDeviceList list;
    if (list.Get() == INVALID_HANDLE_VALUE) return std::string();
    const std::string wanted = PortIdentity(port);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list.Get(), i, &device); ++i) {
        if (PortIdentity(PortNameOf(list.Get(), device)) != wanted) continue;
        const std::string paths = TextProperty(list.Get(), device, SPDRP_LOCATION_PATHS);
        return paths.empty() ? TextProperty(list.Get(), device, SPDRP_LOCATION_INFORMATION) : paths;
    }
    return std::string();
}
