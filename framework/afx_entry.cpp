// The program entry of a framework application. It is linked into the
// executable as an object of its own (not from the framework's library, where
// the C run time's start-up code, linked after the libraries, would not find it).
#include <windows.h>

#include "framework/afx_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return AfxWinMain(instance); }
