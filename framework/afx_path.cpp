#include "framework/afx_path.h"

#include <cstring>
#include <string>

namespace {

const wchar_t kLongPathPrefix[] = L"\\\\?\\";
const wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

// "C:\..." as "\\?\C:\...", "\\server\share" as "\\?\UNC\server\share", for
// a path too long for the plain form; any other path as it is.
std::wstring LongPathForm(const wchar_t* path) {
    const std::wstring plain(path);
    if (plain.size() < MAX_PATH || plain.compare(0, 4, kLongPathPrefix) == 0) return plain;
    if (plain.compare(0, 2, L"\\\\") == 0) return kLongUncPrefix + plain.substr(2);
    return kLongPathPrefix + plain;
}

std::wstring WithoutLongPathForm(const std::wstring& path) {
    if (path.compare(0, 8, kLongUncPrefix) == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, kLongPathPrefix) == 0) return path.substr(4);
    return path;
}

// The path the system answers for `path` with every component in its short
// form where one exists; empty with the error in *error when it cannot.
std::wstring ShortPath(const wchar_t* plainPath, DWORD* error) {
    // A path of MAX_PATH characters or more reaches the system only through
    // the long-path form; the answer then comes in that form too.
    const std::wstring longForm = LongPathForm(plainPath);
    const wchar_t* path = longForm.c_str();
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
    return WithoutLongPathForm(shortPath);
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
    // Never a best-fit look-alike ("e" for "é"), which could name another
    // file: a missing character becomes the code page's default one. A UTF-8
    // code page refuses the flag, and needs none.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int size = WideCharToMultiByte(CP_ACP, flags, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return CString();  // empty, or not convertible at all
    CString ansi;
    int got = WideCharToMultiByte(CP_ACP, flags, text, -1, ansi.GetBuffer(size), size, nullptr, nullptr);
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
    // The ANSI file functions take fewer than MAX_PATH bytes: a longer
    // spelling is opened through its short form, as a name outside the
    // code page is.
    if (FitsAnsiCodePage(path)) {
        CString ansi = ToAnsi(path);
        if (ansi.GetLength() < MAX_PATH) return {AnsiPathKind::kFits, ansi};
    }
    DWORD error = ERROR_SUCCESS;
    std::wstring shortPath = ShortPath(path, &error);
    if (shortPath.empty()) {
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? AnsiPathKind::kNotFound : AnsiPathKind::kNoShortName, CString()};
    }
    // A volume without short names answers with the long name again.
    if (!FitsAnsiCodePage(shortPath.c_str())) return {AnsiPathKind::kNoShortName, CString()};
    CString ansi = ToAnsi(shortPath.c_str());
    // Short components that still add up to too much (or a volume without
    // short names, which answers with the long name again).
    if (ansi.GetLength() >= MAX_PATH) return {AnsiPathKind::kTooLong, CString()};
    return {AnsiPathKind::kShortForm, ansi};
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
