// The main dialog's settings of the last run that was started (file, port,
// speed), kept per user in the application's registry key and offered again
// at the next start. Values are read defensively: what does not have the
// shape of a setting (wrong type, too long, not one clean line of text)
// comes back empty, and the dialog then keeps its own default.
//
// The file is kept as its full long name in UTF-16: neither a relative name
// (which would name another file under another current folder) nor a short
// 8.3 name (which can come to stand for another file) nor a spelling in the
// code page (which may lack its characters). The dialog turns it into the
// form the file box needs when it is loaded.
#pragma once

#include <string>

#include "framework/afx_string.h"

class CWinApp;

struct RememberedSettings {
    std::wstring file;  // an absolute path; empty: none stored, or not usable
    CString port;   // likewise
    int speed = 0;  // 0: likewise
};

RememberedSettings LoadRememberedSettings(const CWinApp& app);
// Results ignored by the caller: a setting that cannot be stored only means
// the next start shows the defaults.
void StoreRememberedSettings(const CWinApp& app, const RememberedSettings& settings);
