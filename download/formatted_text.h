// A printf-style text as a std::string, of whatever length it comes to: the
// one way the run's words, the station's lines and its window's texts are
// put together from their facts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string FormattedTextV(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // Writes the length's characters and the terminator the string already has.
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

inline std::string FormattedText(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string FormattedText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormattedTextV(format, args);
    va_end(args);
    return text;
}
