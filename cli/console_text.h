// kelcli's one way to the console: texts are the program's ANSI text (the
// Korean code page, CP949), and they must read right wherever they land. On a
// console they go through the console's wide-character interface, so Hangul
// shows whatever code page the console is set to (UTF-8 included); into a
// pipe or a file they are bytes in the console's output code page, or CP949
// when there is no console. Each call is one write: lines written whole by
// one call never interleave with another thread's.
#pragma once

#include <cstddef>
#include <string>

enum class ConsoleStream { kOut, kErr };

// With --json, standard output carries only the JSON lines: from this call
// on, every text written to kOut goes to standard error instead. Any thread,
// before the first text; one source for every platform (console_print.cpp).
void SendOutputToErrors();
// The stream a text for `stream` really goes to.
ConsoleStream RoutedStream(ConsoleStream stream);

// The writers below say nothing of a write that failed: a console or pipe
// that takes no text leaves kelcli nowhere else to say so, and the run's
// log and exit status still tell how it ended.

// One line of UTF-8 text (the JSON lines) on the real standard output, as
// its bytes; on a console as characters.
void WriteUtf8Output(const std::string& line);

// True when the stream is a real console (not a pipe, file or nothing).
bool StreamIsConsole(ConsoleStream stream);

// Writes `text` (CP949) as it is.
void WriteConsoleText(ConsoleStream stream, const std::string& text);
// printf-style, then WriteConsoleText.
void PrintConsole(ConsoleStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// On a console: puts the cursor at the start of the line `lines` above the
// current one (0: this line's start). Nothing elsewhere.
void MoveCursorUp(ConsoleStream stream, int lines);
// The console's width in characters; 80 when it cannot be told.
int ConsoleColumns(ConsoleStream stream);

// CP949 text as UTF-8, for the files kelcli writes for other programs.
std::string AnsiToUtf8(const std::string& text);

// A name or any other piece of the command line (UTF-8 on Windows, see
// cli/run_platform.h) as kelcli's own text, for the console and the log: on
// Windows in the Korean code page of kelcli's texts (a character it lacks
// becomes '?'), elsewhere the name itself.
std::string NameAsText(const std::string& name);

// The character of `text` that begins at byte `at`: how many bytes it takes
// (at least 1) and how many screen columns (a Hangul syllable takes two).
size_t CharacterAt(const std::string& text, size_t at, int& columns);
