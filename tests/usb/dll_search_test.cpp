// The process-wide DLL search that both programs set first thing: a library
// of a wanted name in the current folder or on PATH is not found by name.
// A program of its own, since the setting holds for the whole process.
#include <gtest/gtest.h>

#include <string>

#include "framework/afx_dll_search.h"
#include "tests/usb/usb_test_support.h"

using namespace usbtest;

namespace {

const char kLibrary[] = "veltrin_usbloader.dll";

// Loads the library by its bare name, tells whether that worked, and frees it
// again so that the next attempt searches anew.
bool FoundByName() {
    HMODULE module = LoadLibraryA(kLibrary);
    if (module == nullptr) return false;
    FreeLibrary(module);  // result ignored: only whether it was found counts
    return true;
}

class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        GetCurrentDirectoryA(MAX_PATH, m_previous);
        m_changed = SetCurrentDirectoryA(folder.c_str()) != FALSE;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(m_previous); }
    bool Changed() const { return m_changed; }

private:
    char m_previous[MAX_PATH] = "";
    bool m_changed = false;
};

class PathVariable {
public:
    explicit PathVariable(const std::string& folder) {
        const DWORD length = GetEnvironmentVariableA("PATH", m_previous, sizeof m_previous);
        m_had = length > 0 && length < sizeof m_previous;
        SetEnvironmentVariableA("PATH", (folder + ";" + (m_had ? m_previous : "")).c_str());
    }
    ~PathVariable() { SetEnvironmentVariableA("PATH", m_had ? m_previous : nullptr); }

private:
    char m_previous[32768] = "";
    bool m_had = false;
};

TEST(DllSearch, NeitherTheCurrentFolderNorPathIsSearchedOnceRestricted) {
    const std::string folder = TestLibraryFolder("full");
    const std::string elsewhere = TestLibraryFolder("absent");
    {
        // Without the restriction both are searched: the cases can tell.
        CurrentFolder current(folder);
        ASSERT_TRUE(current.Changed());
        ASSERT_TRUE(FoundByName()) << "the current folder is not searched even by default";
    }
    {
        CurrentFolder current(elsewhere);
        PathVariable path(folder);
        ASSERT_TRUE(FoundByName()) << "PATH is not searched even by default";
    }

    const DllSearchHardening done = RestrictDllSearch();
    EXPECT_TRUE(done.currentFolderRemoved);
    char directory[MAX_PATH] = "x";
    EXPECT_EQ(GetDllDirectoryA(MAX_PATH, directory), 0u);
    EXPECT_STREQ(directory, "");
    {
        CurrentFolder current(folder);
        EXPECT_FALSE(FoundByName()) << "found in the current folder";
    }
    {
        CurrentFolder current(elsewhere);
        PathVariable path(folder);
        EXPECT_FALSE(FoundByName()) << "found on PATH";
    }
    // The system's own libraries are still found by name.
    HMODULE system = LoadLibraryA("version.dll");
    EXPECT_NE(system, nullptr);
    if (system) FreeLibrary(system);
}

}  // namespace
