// Asking Windows to hold off the end of the session (log-off, shut-down, a
// restart by an installer) while a run is on, with a reason the system shows
// the user. The functions came with Windows Vista and are looked up when
// first needed, so kel still starts where they are missing (the request is
// then made by answering WM_QUERYENDSESSION alone).
#pragma once

#include <windows.h>

// Results ignored by callers: without a reason the system still waits for a
// window that refuses WM_QUERYENDSESSION; it only shows no words for it.
bool SetShutdownBlockReason(HWND window, const wchar_t* reason);
void ClearShutdownBlockReason(HWND window);
