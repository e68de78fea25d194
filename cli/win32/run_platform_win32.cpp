// kelcli's program and single download on Windows (cli/run_platform.h).
#include "cli/run_platform.h"

#include <windows.h>

#include <shlwapi.h>

#include "cli/win32/log_target_win32.h"
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "framework/unique_handle.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"

// A failure leaves the system's order; kelcli goes on.
void PrepareProgram() { RestrictDllSearch(); }

// The same names, in the same order of the system's list, as the main
// dialog's port box is filled with (the box then sorts them).
std::string SerialPortListing() {
    std::string text;
    for (const CString& name : ListSerialPorts()) text += std::string(name.GetString()) + "\n";
    return text;
}

// A name Windows keeps for a device is never opened; a folder is told by its
// attributes; anything else by the type of what opens (attributes only, every
// sharing mode: the file stays as it is for the run). What cannot be opened
// here is left to the staging of the image, which says why.
ImageKind ImageKindAt(const char* path) {
    if (NamesADevice(path)) return ImageKind::kDevice;
    if (!PathFileExistsA(path)) return ImageKind::kMissing;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ImageKind::kFolder;
    CUniqueHandle file(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return ImageKind::kRegular;
    switch (GetFileType(file.Get())) {
        case FILE_TYPE_DISK: return ImageKind::kRegular;
        case FILE_TYPE_PIPE: return ImageKind::kFifo;
        case FILE_TYPE_CHAR: return ImageKind::kDevice;
        default: return ImageKind::kOther;
    }
}

void ChooseRunPort(const std::string& port) { g_strPort = port.c_str(); }

int RunPortLastError() { return g_serial.m_nLastError; }
