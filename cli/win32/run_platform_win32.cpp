// kelcli's program and single download on Windows (cli/run_platform.h).
#include "cli/run_platform.h"

#include <windows.h>

#include <shlwapi.h>

#include "framework/afx_dll_search.h"
#include "framework/afx_string.h"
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

bool ImagePathExists(const char* path) { return PathFileExistsA(path) != FALSE; }

void ChooseRunPort(const std::string& port) { g_strPort = port.c_str(); }

int RunPortLastError() { return g_serial.m_nLastError; }

// The Windows link tells no hang-up of its own: its failure reasons stand alone.
bool RunPortLineLost() { return false; }
