// The main dialog's settings of the last run that was started (file, port,
// speed), kept per user in the application's registry key and offered again
// at the next start. Values are read defensively: what does not have the
// shape of a setting (wrong type, too long, not one clean line of text)
// comes back empty, and the dialog then keeps its own default.
#pragma once

#include "framework/afx_string.h"

class CWinApp;

struct RememberedSettings {
    CString file;   // empty: none stored, or not usable
    CString port;   // likewise
    int speed = 0;  // 0: likewise
};

RememberedSettings LoadRememberedSettings(const CWinApp& app);
// Results ignored by the caller: a setting that cannot be stored only means
// the next start shows the defaults.
void StoreRememberedSettings(const CWinApp& app, const RememberedSettings& settings);
