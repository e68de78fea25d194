#include "usb/usb_loader.h"

const char kUsbLoaderFileName[] = "veltrin_usbloader.dll";

namespace {

// GetProcAddress hands back a generic entry point; the cast goes through the
// generic function pointer type so the compiler knows it is deliberate.
template <typename Fn>
Fn FindExport(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

}  // namespace

bool CUsbLoader::Load() { return LoadFrom(kUsbLoaderFileName); }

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
