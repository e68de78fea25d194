// What a station asks of the system about names: the image's full path and
// the computer's name for its record, and whether two paths are one file.
// Each platform answers in its own file.
#pragma once

#include <string>

// `path` made absolute against the current folder (a name as kelcli keeps
// it: UTF-8 on Windows); the path itself when that fails.
std::string FullPathOf(const std::string& path);
// Both paths lead to one existing file, however spelt (same volume and file
// index on Windows; same device and inode on POSIX: links and ./ included).
bool SameExistingFile(const std::string& first, const std::string& second);
// This computer's name, in UTF-8 as the names are; empty when the system has none.
std::string ComputerName();
