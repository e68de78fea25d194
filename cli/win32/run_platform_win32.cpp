// kelcli's program and single download on Windows (cli/run_platform.h).
#include "cli/run_platform.h"

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include "cli/win32/wide_names_win32.h"
#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"
#include "transfer/win32/image_name_win32.h"

namespace {
const UINT kTextCodePage = 949;  // kelcli's texts: compiled with -fexec-charset=CP949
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

// PathFileExists by the full name.
bool ImagePathExists(const char* path) { return PathFileExistsW(WideName(path).c_str()) != FALSE; }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);  // no memory: the C run time's
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8Name(wide[i]));
    LocalFree(wide);  // result ignored: nothing to do about a failure to free
    return arguments;
}

// In the code page of kelcli's own texts (CP949, which the console writer
// takes). Best fit is off: a character it lacks shows as '?', never as a
// look-alike that names another file.
std::string NameAsText(const std::string& name) {
    const std::wstring wide = WideName(name);
    if (wide.empty()) return name;
    const int length = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return name;
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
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

// The Windows link tells no hang-up of its own: its failure reasons stand alone.
bool RunPortLineLost() { return false; }
