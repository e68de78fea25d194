// The program entry of a framework application. It is linked into the
// executable as an object of its own (not from the framework's library, where
// the C run time's start-up code, linked after the libraries, would not find it).
#include <windows.h>

#include "framework/afx_app.h"
#include "framework/afx_dll_search.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL by name; failures leave the system's
    // default order, which is all an older system offers (see the header).
    RestrictDllSearch();
    return AfxWinMain(instance);
}
