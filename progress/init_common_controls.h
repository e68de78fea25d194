// Registers a set of common-control window classes once per process, before
// the first window that needs them is created. Meant as a private base of the
// classes that use those controls; it holds no data of its own.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <atomic>

template <DWORD ControlClasses>
class CInitCommonControls {
protected:
    CInitCommonControls() {
        // The flag is raised before the call, so every later construction in
        // the process skips it even if the call itself fails.
        if (s_bRegistered.exchange(true)) return;
        INITCOMMONCONTROLSEX classes;
        classes.dwSize = sizeof classes;
        classes.dwICC = ControlClasses;
        // Result ignored: without the classes the dialog cannot be created,
        // and the dialog box call reports that failure on its own.
        InitCommonControlsEx(&classes);
    }

private:
    static inline std::atomic<bool> s_bRegistered{false};
};
