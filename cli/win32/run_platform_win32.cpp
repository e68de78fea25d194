// kelcli's program and single download on Windows (cli/run_platform.h).
#include "cli/run_platform.h"

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include "cli/win32/log_target_win32.h"
#include "cli/win32/wide_names_win32.h"
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "framework/unique_handle.h"
#include "serial/serial_link.h"
#include "serial/win32/serial_port_list.h"
#include "transfer/win32/image_name_win32.h"

namespace {
}

// A failure leaves the system's order; kelcli goes on. The image's name
// reaches the transfer as kelcli keeps it, in UTF-8.
void PrepareProgram() {
    RestrictDllSearch();
    TakeImageNamesAsUtf8();
}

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
// here is left to the staging of the image, which says why. By the full
// UTF-16 name.
ImageKind ImageKindAt(const char* path) {
    if (NamesADevice(path)) return ImageKind::kDevice;
    const std::wstring name = WideName(path);
    if (!PathFileExistsW(name.c_str())) return ImageKind::kMissing;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ImageKind::kFolder;
    CUniqueHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return ImageKind::kRegular;
    switch (GetFileType(file.Get())) {
        case FILE_TYPE_DISK: return ImageKind::kRegular;
        case FILE_TYPE_PIPE: return ImageKind::kFifo;
        case FILE_TYPE_CHAR: return ImageKind::kDevice;
        default: return ImageKind::kOther;
    }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);  // no memory: the C run time's
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8Name(wide[i]));
    LocalFree(wide);  // result ignored: nothing to do about a failure to free
    return arguments;
}

std::string FullNameOf(const std::string& name) {
    const std::wstring wide = WideName(name);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (wide.empty() || needed == 0) return name;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) return name;
    full.resize(length);
    return Utf8Name(full);
}

void ChooseRunPort(const std::string& port) { g_strPort = port.c_str(); }

int RunPortLastError() { return g_serial.m_nLastError; }
