// The application's per-user settings in the registry. Every value read is
// checked for its type and shape before it is handed out: the registry is
// anybody's to edit, and a setting is only a suggestion for the next start.
#include <cstring>
#include <cwchar>
#include <string>

#include "framework/afx_app.h"
#include "framework/afx_path.h"
#include "framework/unique_handle.h"

HKEY CWinApp::OpenSectionKey(const char* section, bool create) const {
    if (m_pszRegistryKey == nullptr || m_pszAppName == nullptr || section == nullptr) return nullptr;
    std::string path = std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszAppName + "\\" + section;
    HKEY key = nullptr;
    LONG status = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                         : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

std::wstring CWinApp::GetProfileStringW(const char* section, const char* entry) const {
    CUniqueRegKey key(OpenSectionKey(section, false));
    if (key.Get() == nullptr || entry == nullptr) return std::wstring();
    // Read as stored, in UTF-16: the ANSI read converts on the way and hides
    // a text stored without its NUL, or with a character the code page lacks.
    const std::wstring name = ToWide(entry);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::wstring();
    const DWORD maxBytes = static_cast<DWORD>(kMaxProfileText) * sizeof(wchar_t);
    if (type != REG_SZ || size < sizeof(wchar_t) || size > maxBytes || size % sizeof(wchar_t) != 0)
        return std::wstring();
    std::wstring data(size / sizeof(wchar_t), L'\0');
    DWORD got = size;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &got) !=
            ERROR_SUCCESS ||
        type != REG_SZ || got != size)
        return std::wstring();  // changed between the two reads: not worth a retry
    // One clean text: its only NUL is its last character.
    const size_t length = data.size() - 1;
    if (data[length] != L'\0' || data.find(L'\0') != length) return std::wstring();
    data.resize(length);
    return data;
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) const {
    const CString fallback(defaultValue != nullptr ? defaultValue : "");
    const std::wstring data = GetProfileStringW(section, entry);
    // Every character must have its spelling in the code page.
    if (data.empty() || !FitsAnsiCodePage(data.c_str())) return fallback;
    CString text = ToAnsi(data.c_str());
    if (text.GetLength() + 1 > kMaxProfileText) return fallback;
    return text;
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) const {
    if (entry == nullptr || value == nullptr) return FALSE;
    CUniqueRegKey key(OpenSectionKey(section, true));
    if (key.Get() == nullptr) return FALSE;
    const DWORD size = static_cast<DWORD>(strlen(value) + 1);
    return RegSetValueExA(key.Get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) ==
           ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileStringW(const char* section, const char* entry, const wchar_t* value) const {
    if (entry == nullptr || value == nullptr) return FALSE;
    CUniqueRegKey key(OpenSectionKey(section, true));
    if (key.Get() == nullptr) return FALSE;
    const std::wstring name = ToWide(entry);
    const DWORD size = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) ==
           ERROR_SUCCESS;
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    const UINT fallback = static_cast<UINT>(defaultValue);
    CUniqueRegKey key(OpenSectionKey(section, false));
    if (key.Get() == nullptr) return fallback;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return fallback;  // missing, or bigger than a DWORD
    if (type != REG_DWORD || size != sizeof value) return fallback;
    return value;
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) const {
    if (entry == nullptr) return FALSE;
    CUniqueRegKey key(OpenSectionKey(section, true));
    if (key.Get() == nullptr) return FALSE;
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key.Get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}
