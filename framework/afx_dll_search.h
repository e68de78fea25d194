// Takes the current folder (and PATH) out of the DLL search for the whole
// process. Both programs call it first thing at start-up: the user starts kel
// from, or opens images in, folders that anyone may have written to, and a
// DLL of a wanted name planted there must never be loaded.
#pragma once

#include <windows.h>

// The values of the system's own headers, for systems whose headers are older.
#ifndef LOAD_LIBRARY_SEARCH_APPLICATION_DIR
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// What each step achieved, for the caller who wants to know; kel goes on
// either way (an older system simply keeps its own search order for what the
// steps could not change).
struct DllSearchHardening {
    bool currentFolderRemoved;  // SetDllDirectoryA("") took effect
    bool defaultsRestricted;    // SetDefaultDllDirectories exists and took effect
};

inline DllSearchHardening RestrictDllSearch() {
    DllSearchHardening done = {};
    // An empty string (not null) takes the current folder out of the search.
    done.currentFolderRemoved = SetDllDirectoryA("") != FALSE;
    // Looked up at run time: Windows 7 without its security update lacks it,
    // and a static import would keep kel from starting there at all.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD flags);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const SetDefaultDllDirectoriesFn setDefaults =
        kernel == nullptr
            ? nullptr
            : reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)(void)>(
                  GetProcAddress(kernel, "SetDefaultDllDirectories")));
    // Only the program's own folder and the system folder; PATH and the
    // current folder are gone from every later load by name.
    if (setDefaults != nullptr)
        done.defaultsRestricted =
            setDefaults(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
    return done;
}
