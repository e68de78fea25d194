// The console writer on Windows: WriteConsoleW on a console, WriteFile of
// bytes in the console's output code page elsewhere.
#include "cli/console_text.h"

#include <windows.h>

#include <cstdio>

#include "cli/win32/wide_names_win32.h"

namespace {

// The code page kelcli's texts are written in (compiled with
// -fexec-charset=CP949; names from the command line come in the same page on
// a Korean system).
const UINT kTextCodePage = 949;

HANDLE StreamHandle(ConsoleStream stream) {
    return GetStdHandle(RoutedStream(stream) == ConsoleStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::wstring ToWide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string FromWide(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return std::string();
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &bytes[0], length, nullptr,
                        nullptr);
    return bytes;
}

bool WriteAll(HANDLE handle, const std::string& bytes) {
    if (bytes.empty()) return true;
    DWORD written = 0;
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
           written == bytes.size();
}

bool IsConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

}  // namespace

bool StreamIsConsole(ConsoleStream stream) { return IsConsoleHandle(StreamHandle(stream)); }

// Results ignored in the writers below: see console_text.h.
void WriteWide(HANDLE handle, const std::wstring& wide) {
    DWORD written = 0;
    if (!wide.empty()) WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void WriteConsoleText(ConsoleStream stream, const std::string& text) {
    const HANDLE handle = StreamHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (IsConsoleHandle(handle)) return WriteWide(handle, ToWide(text, kTextCodePage));
    // 0 when the process has no console: the Korean code page then.
    const UINT outputCodePage = GetConsoleOutputCP();
    if (outputCodePage == 0 || outputCodePage == kTextCodePage) WriteAll(handle, text);
    else WriteAll(handle, FromWide(ToWide(text, kTextCodePage), outputCodePage));
}

// Into a pipe or a file the UTF-8 bytes themselves, whatever the code page:
// a program reading JSON reads UTF-8; on a console its characters.
void WriteUtf8Output(const std::string& line) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (IsConsoleHandle(handle)) WriteWide(handle, ToWide(line, CP_UTF8));
    else WriteAll(handle, line);
}

void MoveCursorUp(ConsoleStream stream, int lines) {
    const HANDLE handle = StreamHandle(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!IsConsoleHandle(handle) || !GetConsoleScreenBufferInfo(handle, &info)) return;
    COORD position = info.dwCursorPosition;
    position.X = 0;
    position.Y = static_cast<SHORT>(position.Y > lines ? position.Y - lines : 0);
    SetConsoleCursorPosition(handle, position);
}

int ConsoleColumns(ConsoleStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

std::string AnsiToUtf8(const std::string& text) { return FromWide(ToWide(text, kTextCodePage), CP_UTF8); }

// In the code page of kelcli's own texts (CP949, which the console writer
// takes). Best fit is off: a character it lacks shows as '?', never as a
// look-alike that names another file.
std::string NameAsText(const std::string& name) {
    const std::wstring wide = WideName(name);
    if (wide.empty()) return name;
    const int length = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return name;
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

size_t CharacterAt(const std::string& text, size_t at, int& columns) {
    // A CP949 lead byte: it and the next byte are one character, two columns wide.
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const bool wide = byte >= 0x81 && byte <= 0xFE && at + 1 < text.size();
    columns = wide ? 2 : 1;
    return wide ? 2 : 1;
}
