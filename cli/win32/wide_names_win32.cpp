/*
 * Converts names between UTF-16 and UTF-8 or the ANSI code page in two calls: one measures, the
 * next fills a string of that length. Explicit sizes keep a terminating zero out of the count.
 */
#include "cli/win32/wide_names_win32.h"

#include <windows.h>

std::wstring WideName(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // Malformed bytes make this 0 rather than turning into replacement characters; one Hangul
    // syllable, three bytes, gives 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8Name(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::string AnsiOf(const std::wstring& wide, int& lossy) {
    lossy = FALSE;
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    // A failed conversion counts as lossy, so the empty result is not taken for the name.
    if (length <= 0) {
        lossy = TRUE;
        return std::string();
    }
    std::string ansi(static_cast<size_t>(length), '\0');
    BOOL usedDefault = FALSE;
    // Without best fit, a character the page lacks sets usedDefault instead of passing as a
    // look-alike.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &ansi[0], length,
                        nullptr, &usedDefault);
    lossy = usedDefault;
    return ansi;
}
