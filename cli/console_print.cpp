// printf-style console output, the same on every platform: the text is
// formatted whole, then written by the platform's one write; and where
// kelcli's standard output goes.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/console_text.h"

void PrintConsole(ConsoleStream stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {  // a format the C library cannot expand: nothing to write
        va_end(again);
        return;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    WriteConsoleText(stream, std::string(text.data(), static_cast<size_t>(length)));
}

namespace {
std::atomic<bool> s_outputToErrors{false};
}

void SendOutputToErrors() { s_outputToErrors = true; }

ConsoleStream RoutedStream(ConsoleStream stream) {
    return stream == ConsoleStream::kOut && s_outputToErrors ? ConsoleStream::kErr : stream;
}
