// The program's own texts (labels, message boxes, status lines) are Korean
// in CP949, as the compiler writes them, whatever code page the system runs
// under. They are shown through the wide (W) functions, converted from
// CP949 here, so they read right on a Western, Vietnamese or Chinese
// Windows too. What comes from the system (file names, port names, the
// program's own name) is in the system's ANSI code page and keeps it:
// framework/afx_path.h converts those.
#pragma once

#include <windows.h>

#include <string>

#include "framework/afx_string.h"

// The code page of the program's own texts.
const UINT kAfxTextCodePage = 949;

// One of the program's texts (CP949) in UTF-16; empty for null or empty.
std::wstring AfxTextToWide(const char* text);
// UTF-16 as one of the program's texts, to be put into a CP949 sentence
// (a path in a message box): a character CP949 lacks becomes "?".
CString AfxTextFromWide(const wchar_t* text);
// Text of the system's code page (a file or port name) the same way.
CString AfxTextFromSystem(const char* text);
