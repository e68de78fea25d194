#include "usb/usb_loader.h"

#include <cstring>
#include <initializer_list>

const char kUsbLoaderFileName[] = "veltrin_usbloader.dll";

namespace {

// GetProcAddress hands back a generic entry point; the cast goes through the
// generic function pointer type so the compiler knows it is deliberate.
template <typename Fn>
Fn FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

}  // namespace

bool CUsbLoader::Load() {
    // The application's folder first (where the installer puts the library),
    // then the system folder; never the current folder or PATH, where anyone
    // who can drop a file could have kel run their code.
    for (UsbLoaderFolder folder : {UsbLoaderFolder::kApplication, UsbLoaderFolder::kSystem}) {
        char path[MAX_PATH];
        if (UsbLoaderPath(folder, path, sizeof path) && LoadFrom(path)) return true;
    }
    return false;
}

bool UsbLoaderPath(UsbLoaderFolder folder, char* path, size_t size) {
    if (size > MAX_PATH) size = MAX_PATH;
    const DWORD capacity = static_cast<DWORD>(size);
    DWORD length = 0;
    if (folder == UsbLoaderFolder::kApplication) {
        // The module's full path; only its folder is kept.
        length = GetModuleFileNameA(nullptr, path, capacity);
        if (length == 0 || length >= capacity) return false;  // failed or cut short
        // CP949 has no trail byte 0x5C, so the last backslash is a separator.
        char* lastSeparator = strrchr(path, '\\');
        if (lastSeparator == nullptr) return false;  // not a full path: nothing safe to use
        length = static_cast<DWORD>(lastSeparator - path);
    } else {
        length = GetSystemDirectoryA(path, capacity);
        if (length == 0 || length >= capacity) return false;
    }
    // The folder, a separator and the file name, terminated, must fit.
    if (length + 1 + sizeof kUsbLoaderFileName > capacity) return false;
    path[length] = '\\';
    memcpy(path + length + 1, kUsbLoaderFileName, sizeof kUsbLoaderFileName);
    return true;
}

bool CUsbLoader::LoadFrom(const char* library) {
    m_hUsbLoader = LoadLibraryA(library);
    if (m_hUsbLoader == nullptr) return false;
    BindExports();
    return true;
}

void CUsbLoader::BindExports() {
    // Looked up in this order, each result kept whether found or not.
    m_pfnCreate = FindExport<PFN_USBLOADER_CREATE>(m_hUsbLoader, "USBLOADER_Create");
    m_pfnDestroy = FindExport<PFN_USBLOADER_DESTROY>(m_hUsbLoader, "USBLOADER_Destroy");
    m_pfnStart = FindExport<PFN_USBLOADER_START>(m_hUsbLoader, "USBLOADER_Start");
    m_pfnStop = FindExport<PFN_USBLOADER_STOP>(m_hUsbLoader, "USBLOADER_Stop");
    m_pfnGetResult = FindExport<PFN_USBLOADER_GETRESULT>(m_hUsbLoader, "USBLOADER_GetResult");
    m_pfnGetProgress = FindExport<PFN_USBLOADER_GETPROGRESS>(m_hUsbLoader, "USBLOADER_GetProgress");
    m_pfnSetMessageResult =
        FindExport<PFN_USBLOADER_SETMESSAGERESULT>(m_hUsbLoader, "USBLOADER_SetMessageResult");
    m_pfnSetMessageProgress =
        FindExport<PFN_USBLOADER_SETMESSAGEPROGRESS>(m_hUsbLoader, "USBLOADER_SetMessageProgress");
}

bool CUsbLoader::CanRunDownload() const {
    return IsLoaded() && m_pfnCreate && m_pfnStart && m_pfnGetProgress && m_pfnGetResult &&
           m_pfnStop && m_pfnDestroy;
}
