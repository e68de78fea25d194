#include "framework/afx_text.h"

#include "framework/afx_path.h"

std::wstring AfxTextToWide(const char* text) {
    if (text == nullptr || text[0] == '\0') return std::wstring();
    const int size = MultiByteToWideChar(kAfxTextCodePage, 0, text, -1, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    const int got = MultiByteToWideChar(kAfxTextCodePage, 0, text, -1, &wide[0], size);
    wide.resize(got > 0 ? static_cast<size_t>(got) - 1 : 0);  // without the NUL
    return wide;
}

CString AfxTextFromWide(const wchar_t* text) {
    if (text == nullptr || text[0] == L'\0') return CString();
    // No best fit: a look-alike would show another name than the file's.
    const int size = WideCharToMultiByte(kAfxTextCodePage, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, "?", nullptr);
    if (size <= 1) return CString();
    CString converted;
    const int got = WideCharToMultiByte(kAfxTextCodePage, WC_NO_BEST_FIT_CHARS, text, -1,
                                        converted.GetBuffer(size), size, "?", nullptr);
    converted.ReleaseBuffer(got > 0 ? got - 1 : 0);
    return converted;
}

CString AfxTextFromSystem(const char* text) {
    // Under the Korean code page the system's text is one of ours already.
    if (GetACP() == kAfxTextCodePage) return CString(text);
    return AfxTextFromWide(ToWide(text).c_str());
}
