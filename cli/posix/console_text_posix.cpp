// The console writer on a POSIX system: kelcli's texts are UTF-8 already, and
// a terminal, a pipe and a file all take them as they are. Each call is one
// write(2) of the whole text, after stdio's own buffer has gone out, so
// lines written whole by one call keep their place and never interleave.
#include "cli/console_text.h"

#include <cerrno>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/utf8_sequence.h"

namespace {

int StreamDescriptor(ConsoleStream stream) {
    return RoutedStream(stream) == ConsoleStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}

FILE* StreamFile(ConsoleStream stream) { return RoutedStream(stream) == ConsoleStream::kOut ? stdout : stderr; }

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

unsigned CodePoint(const std::string& text, size_t at, size_t length) {
    static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    unsigned point = static_cast<unsigned char>(text[at]) & kLeadMask[length];
    for (size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return point;
}

// East Asian wide characters, the ones kelcli's texts and names may hold:
// Hangul Jamo and syllables, CJK, full-width forms.
bool IsWide(unsigned point) {
    return (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
           (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
           (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
           (point >= 0xFFE0 && point <= 0xFFE6);
}

}  // namespace

bool StreamIsConsole(ConsoleStream stream) { return isatty(StreamDescriptor(stream)) == 1; }

// Results ignored in the writers below: see console_text.h.
void WriteConsoleText(ConsoleStream stream, const std::string& text) {
    fflush(StreamFile(stream));  // result ignored: what stdio held goes first, or is lost either way
    WriteAll(StreamDescriptor(stream), text.data(), text.size());
}

void MoveCursorUp(ConsoleStream stream, int lines) {
    if (!StreamIsConsole(stream)) return;
    char move[32];
    // To the line's start, then up (a terminal stops at its top line).
    const int length = lines > 0 ? snprintf(move, sizeof move, "\r\x1b[%dA", lines) : snprintf(move, sizeof move, "\r");
    WriteAll(StreamDescriptor(stream), move, static_cast<size_t>(length));
}

int ConsoleColumns(ConsoleStream stream) {
    winsize size{};
    if (ioctl(StreamDescriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

// A terminal takes UTF-8 as it is.
void WriteUtf8Output(const std::string& line) {
    fflush(stdout);  // result ignored: what stdio held goes first, or is lost either way
    WriteAll(STDOUT_FILENO, line.data(), line.size());
}

std::string AnsiToUtf8(const std::string& text) { return text; }  // the program's text is UTF-8 here

std::string NameAsText(const std::string& name) { return name; }  // the program's text is the system's bytes here

size_t CharacterAt(const std::string& text, size_t at, int& columns) {
    // A byte that begins no whole, well-formed sequence is shown as it is,
    // one column.
    size_t length = Utf8SequenceAt(text, at);
    if (length == 0) length = 1;
    columns = length > 1 && IsWide(CodePoint(text, at, length)) ? 2 : 1;
    return length;
}
