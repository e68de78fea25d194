// Paths that come from the wide (UTF-16) side of the system (the file dialog,
// a file dropped from Explorer, the command line) in a form that the ANSI
// code, which opens files through the code page (CP949), can open.
//
// A name with a character the code page lacks (é, an emoji) has no ANSI
// spelling: converted, such a character becomes "?" and the file is "not
// found". Such a path is replaced by the file's short (8.3) path, which the
// system makes of plain characters and resolves to the same file, where the
// volume keeps short names.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "framework/afx_string.h"

enum class AnsiPathKind {
    kFits,         // every character is in the code page: the path as it is
    kShortForm,    // the short path stands for it
    kNoShortName,  // the file is there, but its volume keeps no short name
    kNotFound,     // not in the code page or too long, and no such file to ask for
    kTooLong,      // MAX_PATH bytes or more in the code page, also in its short form
};

struct AnsiPath {
    AnsiPathKind kind;
    CString text;  // empty for kNoShortName and kNotFound
};

// True when every character of `text` has its own spelling in the ANSI code
// page (no replacement character and no best-fit look-alike).
bool FitsAnsiCodePage(const wchar_t* text);

// `text` in the ANSI code page; characters it lacks become its default
// character (never a best-fit look-alike). Lossless exactly when
// FitsAnsiCodePage(text).
CString ToAnsi(const wchar_t* text);

// ANSI text in UTF-16: `length` bytes of it (NULs inside kept, as in a
// filter), or up to its NUL. Empty for null or unconvertible text.
std::wstring ToWide(const char* text, size_t length);
std::wstring ToWide(const char* text);

// `path` in a form the ANSI file functions open: as it is when it fits the
// code page and is shorter than MAX_PATH, else its short form when that does.
AnsiPath AnsiPathOf(const wchar_t* path);

// `path` made absolute against the current folder (GetFullPathNameW), so it
// names the same file whatever the current folder is later; `path` as it is
// when it is empty or the system cannot make it absolute.
std::wstring FullPathOf(const wchar_t* path);

// `path` with every component in its long form (a short 8.3 component
// replaced by the name it stands for); `path` as it is when the file or a
// folder of it is not there.
std::wstring LongPathOf(const wchar_t* path);

// The folder part of an absolute path ("C:\a\b.bin" gives "C:\a"); empty
// when there is none.
std::wstring FolderOf(const std::wstring& path);
