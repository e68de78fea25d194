#include "cli/win32/log_target_win32.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <windows.h>

#include "cli/win32/wide_names_win32.h"
#include "framework/unique_handle.h"

namespace {

// The log's file for the writer: a handle opened for appending only, so
// every write lands at the end whoever else appends meanwhile (the units of
// a station share one log).
class CAppendHandle : public ILogAppendTarget {
public:
    explicit CAppendHandle(CUniqueHandle file) : m_file(std::move(file)) {}

    bool Append(const std::string& text) override {
        // Each write is also made under a lock of the whole file where the
        // system grants one (Windows may refuse it on a handle opened for
        // appending only, and makes such a write one piece at the end by
        // itself); Wine finds the end and writes in two steps, so that two
        // processes appending at once overwrote parts of each other's lines.
        OVERLAPPED whole = {};
        const bool locked = LockFileEx(m_file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != FALSE;
        DWORD written = 0;
        const bool ok = WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                        written == static_cast<DWORD>(text.size());
        // Result ignored: closing the handle lets the lock go anyway.
        if (locked) UnlockFileEx(m_file.Get(), 0, MAXDWORD, MAXDWORD, &whole);
        return ok;
    }

private:
    CUniqueHandle m_file;
};

// The names Windows gives a device in every folder, whatever follows the
// first dot.
const char* const kReservedNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The prefixes \\.\ and \\?\ (either slash) reach the system's device
// namespace; \\?\ before a drive path (\\?\C:\x) or a UNC path
// (\\?\UNC\server\x) still names a file.
bool InDeviceNamespace(const char* path) {
    if (!(IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == '.' || path[2] == '?') && IsSlash(path[3])))
        return false;
    if (path[2] == '.') return true;
    const char* rest = path + 4;
    const bool drive = isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' && IsSlash(rest[2]);
    return !drive && Upper(std::string(rest, strnlen(rest, 4))) != "UNC\\";
}

// The last component's name before its first dot or colon, without the
// spaces Windows drops at its end.
std::string DeviceStem(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (IsSlash(*p)) name = p + 1;
    // A bare drive prefix (C:NUL) is not part of the name.
    if (name == path && isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name += 2;
    std::string stem(name, strcspn(name, ".:"));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    return Upper(stem);
}

bool IsReservedStem(const std::string& stem) {
    for (const char* reserved : kReservedNames)
        if (stem == reserved) return true;
    return stem.size() == 4 && (StartsWith(stem.c_str(), "COM") || StartsWith(stem.c_str(), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

// A reparse point (a symbolic link, a junction, a mount point) opened as
// itself: its target is never written to.
bool IsReparsePoint(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    // A file whose attributes cannot be read is taken as one: refused.
    if (!GetFileInformationByHandle(file, &info)) return true;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IdentityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// The same file, by volume and file index: another spelling, a short name, a
// hard link, a different case all lead to the same identity.
bool IsSameFile(HANDLE log, const char* imagePath) {
    // The image is never opened when it names a device: only attributes are
    // read, and a device is no disk file the log could be anyway.
    if (imagePath == nullptr || imagePath[0] == '\0' || NamesADevice(imagePath)) return false;
    // No access to the content and every sharing mode: the image stays as it
    // is for the run; a folder opens too (and is no log).
    CUniqueHandle image(CreateFileW(WideName(imagePath).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!image) return false;  // no image there: the run stops at its own file check
    FileIdentity a, b;
    if (!IdentityOf(log, a) || !IdentityOf(image.Get(), b)) return false;
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

}  // namespace

bool NamesADevice(const char* path) {
    if (path == nullptr) return false;
    return InDeviceNamespace(path) || IsReservedStem(DeviceStem(path));
}

LogTarget OpenLogTarget(const char* path, const char* imagePath) {
    LogTarget target;
    if (NamesADevice(path)) {
        target.verdict = LogTargetVerdict::kDeviceName;
        return target;
    }
    // FILE_APPEND_DATA alone: every write goes to the end, also when another
    // run (a second station on the line) appends to the same log meanwhile.
    // FILE_READ_ATTRIBUTES for the checks below; a reparse point is opened
    // as itself, never followed.
    CUniqueHandle file(CreateFileW(WideName(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        target.error = GetLastError();
        return target;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        file.Close();
        target.verdict = LogTargetVerdict::kNotDiskFile;
        return target;
    }
    if (IsReparsePoint(file.Get())) {
        file.Close();
        target.verdict = LogTargetVerdict::kLink;
        return target;
    }
    if (IsSameFile(file.Get(), imagePath)) {
        file.Close();
        // Not examined: an empty file left behind costs nothing but its name.
        if (created) DeleteFileW(WideName(path).c_str());
        target.verdict = LogTargetVerdict::kTheImage;
        return target;
    }
    target.file = std::make_unique<CAppendHandle>(std::move(file));
    target.verdict = LogTargetVerdict::kUsable;
    target.created = created;
    return target;
}

void RemoveCreatedLog(const char* path) {
    DeleteFileW(WideName(path).c_str());  // result ignored: an empty file left behind costs nothing but its name
}

std::string DescribeLogRefusal(const LogTarget& target) {
    return DescribeLogRefusal(target.verdict, target.error, target.error == ERROR_ACCESS_DENIED);
}

const unsigned long kLogErrorNoThread = ERROR_NOT_ENOUGH_MEMORY;
const char kLogLineEnd[] = "\r\n";
