#include "ui/remembered_settings.h"

#include <windows.h>

#include "framework/afx_app.h"

namespace {

const char kSection[] = "Settings";
const char kFileEntry[] = "File";
const char kPortEntry[] = "Port";
const char kSpeedEntry[] = "Speed";

// The longest texts the dialog has room for: a path the ANSI file functions
// take (MAX_PATH with its NUL), a port name as the registry's serial device
// list gives it (100 bytes with its NUL).
const int kMaxFileLength = MAX_PATH - 1;
const int kMaxPortLength = 99;

// One line of printable text of at most `maxLength` bytes; anything else is
// not something the dialog ever stored.
CString UsableText(const CString& text, int maxLength) {
    if (text.GetLength() > maxLength) return CString();
    for (int i = 0; i < text.GetLength(); ++i) {
        if (static_cast<unsigned char>(text.GetAt(i)) < 0x20 || text.GetAt(i) == 0x7F) return CString();
    }
    return text;
}

}  // namespace

RememberedSettings LoadRememberedSettings(const CWinApp& app) {
    RememberedSettings settings;
    settings.file = UsableText(app.GetProfileString(kSection, kFileEntry), kMaxFileLength);
    settings.port = UsableText(app.GetProfileString(kSection, kPortEntry), kMaxPortLength);
    // A negative or absurd number is no speed; the dialog also checks that
    // the value is one it offers.
    const UINT speed = app.GetProfileInt(kSection, kSpeedEntry, 0);
    settings.speed = speed <= 0x7FFFFFFF ? static_cast<int>(speed) : 0;
    return settings;
}

void StoreRememberedSettings(const CWinApp& app, const RememberedSettings& settings) {
    app.WriteProfileString(kSection, kFileEntry, settings.file);
    app.WriteProfileString(kSection, kPortEntry, settings.port);
    app.WriteProfileInt(kSection, kSpeedEntry, settings.speed);
}
