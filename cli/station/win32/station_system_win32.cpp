/*
 * Asks Windows for a path's full form, for whether two paths lead to one existing file, and for
 * the computer's name. Names go to the system as UTF-16 and come back as UTF-8. On failure the
 * caller gets the path unchanged, false, or an empty string.
 */
#include "cli/station/station_system.h"

#include <windows.h>

#include "cli/win32/wide_names_win32.h"
#include "framework/unique_handle.h"

namespace {

// An existing file or folder opened only to ask for its identity.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed for CreateFileW to open a folder.
    CUniqueHandle file(CreateFileW(WideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() && GetFileInformationByHandle(file.Get(), &info) != FALSE;
}

}  // namespace

// Names are UTF-8 here (kelcli takes them from the UTF-16 command line).
std::string FullPathOf(const std::string& path) {
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(WideName(path).c_str(), MAX_PATH * 4, full, nullptr);
    // When the buffer is too small, the returned length is the size needed, not the characters
    // written, so it must not reach the wstring below.
    if (length == 0 || length >= MAX_PATH * 4) return path;
    return Utf8Name(std::wstring(full, length));
}

bool SameExistingFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION one, other;
    return FileIdentity(first, one) && FileIdentity(second, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return std::string();
    return Utf8Name(std::wstring(name, length));
}
