// The USB loader library veltrin_usbloader.dll: its exports, and the binding
// that loads it at run time and keeps its entry points.
//
// The library does the whole USB download itself; kel only creates an
// instance, starts it with the image path, polls progress and result, stops
// it and destroys it.
#pragma once

#include <windows.h>

// The library's file name. It is loaded by full path only, from the folders
// below, so no other copy of that name (in the current folder, on PATH) is
// ever picked up.
extern const char kUsbLoaderFileName[];

// The folders the library may come from, in the order they are tried.
enum class UsbLoaderFolder {
    kApplication,  // beside the running executable, where it is installed
    kSystem,       // the system folder
};

// The library's full path in `folder`, into `path` (`size` bytes). False when
// the folder cannot be read or the path does not fit.
bool UsbLoaderPath(UsbLoaderFolder folder, char* path, size_t size);

// The port name that selects a USB run instead of a serial one: the item the
// port list offers when the library is loaded, compared byte for byte, with
// regard to case, when a run starts.
inline constexpr char kUsbPortName[] = "USB";

// An instance is opaque: only the library interprets it.
typedef void* USBLOADER_HANDLE;

// Results of USBLOADER_GetResult (and of USBLOADER_Start when it does not
// begin a download). Any value not listed here is a failure.
enum : int {
    USBLOADER_RESULT_RUNNING = 0,
    USBLOADER_RESULT_SUCCESS = 1,
    USBLOADER_RESULT_PORT_NOT_OPENED = 3,
};

// All exports use the Windows API calling convention (the callee removes its
// arguments); counts and results are signed 32-bit.
typedef USBLOADER_HANDLE(WINAPI* PFN_USBLOADER_CREATE)(void);
typedef int(WINAPI* PFN_USBLOADER_DESTROY)(USBLOADER_HANDLE instance);
// `path`: NUL-terminated ANSI text in the Korean code page; it must stay valid
// until USBLOADER_Stop has returned. Returns 0 when the download has begun.
typedef int(WINAPI* PFN_USBLOADER_START)(USBLOADER_HANDLE instance, const char* path);
typedef int(WINAPI* PFN_USBLOADER_STOP)(USBLOADER_HANDLE instance);
typedef int(WINAPI* PFN_USBLOADER_GETRESULT)(USBLOADER_HANDLE instance);
// Writes done and total in a unit of the library's choosing.
typedef int(WINAPI* PFN_USBLOADER_GETPROGRESS)(USBLOADER_HANDLE instance, int* done, int* total);
// Notification hooks of the library (a window and a message to post). kel
// binds them with the others but never calls them, so nothing here depends on
// their exact arguments.
typedef int(WINAPI* PFN_USBLOADER_SETMESSAGERESULT)(USBLOADER_HANDLE instance, HWND window, UINT message);
typedef int(WINAPI* PFN_USBLOADER_SETMESSAGEPROGRESS)(USBLOADER_HANDLE instance, HWND window, UINT message);

// The loaded library, its eight entry points and the instance of the current
// (or last) USB run. The main dialog derives from it, so these members are the
// dialog's own; kelcli holds one of its own.
//
// Once loaded, the library stays loaded until the process ends: nothing here
// frees it.
struct CUsbLoader {
    HMODULE m_hUsbLoader = nullptr;  // null while no library is loaded
    PFN_USBLOADER_CREATE m_pfnCreate = nullptr;  // each entry point: null when missing
    PFN_USBLOADER_DESTROY m_pfnDestroy = nullptr;
    PFN_USBLOADER_START m_pfnStart = nullptr;
    PFN_USBLOADER_STOP m_pfnStop = nullptr;
    PFN_USBLOADER_GETRESULT m_pfnGetResult = nullptr;
    PFN_USBLOADER_GETPROGRESS m_pfnGetProgress = nullptr;
    PFN_USBLOADER_SETMESSAGERESULT m_pfnSetMessageResult = nullptr;    // never called
    PFN_USBLOADER_SETMESSAGEPROGRESS m_pfnSetMessageProgress = nullptr;  // never called
    USBLOADER_HANDLE m_hUsbInstance = nullptr;

    // Loads veltrin_usbloader.dll from the application's folder, else from
    // the system folder (full paths only), and binds its eight exports. Returns false, with everything left null, when the library
    // cannot be loaded; a library that lacks some exports still counts as
    // loaded (see CanRunDownload).
    bool Load();
    // The same with an explicit full path (tests load their test library
    // variants this way).
    bool LoadFrom(const char* library);

    bool IsLoaded() const { return m_hUsbLoader != nullptr; }
    // True when the library is loaded and has every export a download calls:
    // Create, Start, GetProgress, GetResult, Stop and Destroy.
    bool CanRunDownload() const;

private:
    void BindExports();
};
