// The driver manager on Windows: odbc32.dll, part of Windows, loaded from the
// system folder only (never from the current folder or PATH), so kelcli.exe
// needs no DLL of its own when no database is asked for.
#include "cli/station/database/database_platform.h"

#include <windows.h>

namespace {

HMODULE LoadFromSystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 12) return nullptr;
    std::wstring path(folder, length);
    path += L"\\odbc32.dll";
    return LoadLibraryW(path.c_str());
}

HMODULE Library() {
    // Loaded once, kept for the process's life: the entries point into it.
    static const HMODULE library = LoadFromSystemFolder();
    return library;
}

}  // namespace

bool OpenOdbcLibrary(std::string& problem) {
    if (Library() != nullptr) return true;
    problem = "ODBC 드라이버 관리자(odbc32.dll)를 시스템 폴더에서 불러오지 못했습니다: "
              "Windows의 ODBC 구성 요소와 데이터베이스의 ODBC 드라이버를 설치하십시오";
    return false;
}

void* OdbcEntry(const char* name) {
    return Library() == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(Library(), name));
}

// Windows keeps a file's readers in its access list, which the guide tells
// how to set (only the station's account); the station does not judge it.
bool ConnectionFileIsPrivate(const std::string&, std::string&) { return true; }
