// What the database link asks of the system: the driver manager loaded at
// run time (odbc32.dll from the system folder on Windows, unixODBC's
// libodbc.so.2 on Linux), and whether a connection file is its owner's alone.
// Each platform answers in its own folder.
#pragma once

#include <string>

// Loads the driver manager once for the process's life; false with
// `problem` saying what is missing and what to install.
bool OpenOdbcLibrary(std::string& problem);
// An entry point of the loaded driver manager by name; null when missing.
void* OdbcEntry(const char* name);

// True when the file at `path` (the program's text) may hold a password:
// no one but its owner can read it. False with `problem` otherwise.
bool ConnectionFileIsPrivate(const std::string& path, std::string& problem);
