#include "framework/afx_path.h"

#include <cstring>
#include <string>

namespace {

// The path the system answers for `path` with every component in its short
// form where one exists; empty with the error in *error when it cannot.
std::wstring ShortPath(const wchar_t* path, DWORD* error) {
    DWORD needed = GetShortPathNameW(path, nullptr, 0);
    if (needed == 0) {
        *error = GetLastError();
        return std::wstring();
    }
    std::wstring shortPath(needed, L'\0');
    DWORD length = GetShortPathNameW(path, &shortPath[0], needed);
    if (length == 0 || length >= needed) {  // failed, or the file changed meanwhile
        *error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        return std::wstring();
    }
    shortPath.resize(length);
    return shortPath;
}

}  // namespace

bool FitsAnsiCodePage(const wchar_t* text) {
    // A UTF-8 code page spells everything, and the system refuses the
    // used-default flag for it.
    if (GetACP() == CP_UTF8) return true;
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &usedDefault);
    return size > 0 && !usedDefault;
}

CString ToAnsi(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return CString();  // empty, or not convertible at all
    CString ansi;
    int got = WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.GetBuffer(size), size, nullptr, nullptr);
    ansi.ReleaseBuffer(got > 0 ? got - 1 : 0);
    return ansi;
}

std::wstring ToWide(const char* text, size_t length) {
    if (text == nullptr || length == 0) return std::wstring();
    int size = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    int got = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], size);
    wide.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return wide;
}

std::wstring ToWide(const char* text) { return text != nullptr ? ToWide(text, strlen(text)) : std::wstring(); }

AnsiPath AnsiPathOf(const wchar_t* path) {
    if (FitsAnsiCodePage(path)) return {AnsiPathKind::kFits, ToAnsi(path)};
    DWORD error = ERROR_SUCCESS;
    std::wstring shortPath = ShortPath(path, &error);
    if (shortPath.empty()) {
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? AnsiPathKind::kNotFound : AnsiPathKind::kNoShortName, CString()};
    }
    // A volume without short names answers with the long name again.
    if (!FitsAnsiCodePage(shortPath.c_str())) return {AnsiPathKind::kNoShortName, CString()};
    return {AnsiPathKind::kShortForm, ToAnsi(shortPath.c_str())};
}

namespace {

// Calls `get(buffer, size)` (a system function that answers with the length
// it needs when the buffer is too small) until the answer fits.
template <typename Get>
std::wstring GrowingCall(Get get) {
    std::wstring result(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = get(&result[0], static_cast<DWORD>(result.size()));
        if (length == 0) return std::wstring();
        if (length < result.size()) {
            result.resize(length);
            return result;
        }
        result.assign(length, L'\0');  // `length` includes the NUL here
    }
    return std::wstring();  // the answer kept growing: the name changes under us
}

}  // namespace

std::wstring FullPathOf(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return std::wstring(path != nullptr ? path : L"");
    std::wstring full =
        GrowingCall([path](wchar_t* buffer, DWORD size) { return GetFullPathNameW(path, size, buffer, nullptr); });
    return full.empty() ? std::wstring(path) : full;
}

std::wstring LongPathOf(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return std::wstring(path != nullptr ? path : L"");
    std::wstring longPath =
        GrowingCall([path](wchar_t* buffer, DWORD size) { return GetLongPathNameW(path, buffer, size); });
    return longPath.empty() ? std::wstring(path) : longPath;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return std::wstring();
    // The root keeps its separator: "C:\" is a folder, "C:" is not.
    if (separator == 0 || path[separator - 1] == L':') return path.substr(0, separator + 1);
    return path.substr(0, separator);
}
