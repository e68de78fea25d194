// kel's station window (kel.exe NAME.kelstation): the production station of
// a profile behind a window instead of kelcli's console. The window is the
// station engine's second front end (cli/station/station_front.h): the
// engine runs the units (each a kelcli.exe beside kel.exe), writes the
// record and counts; the window only draws a tile per slot and passes the
// operator's starts and stops.
#pragma once

#include <windows.h>

#include <string>

// Runs the station of the profile at `profilePath` until its window closes;
// a profile that cannot be used is refused with a box naming the line before
// any port is opened. The station's exit status (0 all passed, 1 some did not,
// 2 nothing started).
int RunStationWindow(HINSTANCE instance, const std::wstring& profilePath);

// True for a name that ends in ".kelstation" (without case).
bool IsStationProfileName(const std::wstring& path);
