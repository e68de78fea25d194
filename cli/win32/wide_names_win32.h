// kelcli's names on Windows: every argument is taken from the system's
// UTF-16 command line and kept as UTF-8, so that no character of a file's
// name is lost whatever the ANSI code page; each is turned back into UTF-16
// where a file is opened or a process started.
#pragma once

#include <string>

// UTF-8 to UTF-16; empty for an empty or malformed text.
std::wstring WideName(const std::string& utf8);
// UTF-16 to UTF-8.
std::string Utf8Name(const std::wstring& wide);
// UTF-16 in the ANSI code page, without best fit; `lossy` tells whether a
// character had no place there.
std::string AnsiOf(const std::wstring& wide, int& lossy);
