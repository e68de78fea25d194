#include "ui/remembered_settings.h"

#include <windows.h>

#include "framework/afx_app.h"

namespace {

const char kSection[] = "Settings";
const char kFileEntry[] = "File";
const char kPortEntry[] = "Port";
const char kSpeedEntry[] = "Speed";

// The longest port name the dialog has room for: as the registry's serial
// device list gives it (100 bytes with its NUL). A file's length is checked
// by the dialog, in the form it takes for the file box.
const int kMaxPortLength = 99;

bool IsControlCharacter(unsigned int ch) { return ch < 0x20 || ch == 0x7F; }

// One line of printable text of at most `maxLength` bytes; anything else is
// not something the dialog ever stored.
CString UsableText(const CString& text, int maxLength) {
    if (text.GetLength() > maxLength) return CString();
    for (int i = 0; i < text.GetLength(); ++i) {
        if (IsControlCharacter(static_cast<unsigned char>(text.GetAt(i)))) return CString();
    }
    return text;
}

// A drive path ("C:\...") or a network path ("\\server\share\..."): the
// only shapes the dialog stores. A relative name (as older versions stored
// what was typed) names no particular file.
bool IsAbsolutePath(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    const bool network = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || network;
}

std::wstring UsablePath(const std::wstring& path) {
    for (wchar_t ch : path) {
        if (IsControlCharacter(ch)) return std::wstring();
    }
    return IsAbsolutePath(path) ? path : std::wstring();
}

}  // namespace

RememberedSettings LoadRememberedSettings(const CWinApp& app) {
    RememberedSettings settings;
    settings.file = UsablePath(app.GetProfileStringW(kSection, kFileEntry));
    settings.port = UsableText(app.GetProfileString(kSection, kPortEntry), kMaxPortLength);
    // A negative or absurd number is no speed; the dialog also checks that
    // the value is one it offers.
    const UINT speed = app.GetProfileInt(kSection, kSpeedEntry, 0);
    settings.speed = speed <= 0x7FFFFFFF ? static_cast<int>(speed) : 0;
    return settings;
}

void StoreRememberedSettings(const CWinApp& app, const RememberedSettings& settings) {
    app.WriteProfileStringW(kSection, kFileEntry, settings.file.c_str());
    app.WriteProfileString(kSection, kPortEntry, settings.port);
    app.WriteProfileInt(kSection, kSpeedEntry, settings.speed);
}
