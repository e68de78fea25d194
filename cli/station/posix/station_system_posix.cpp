/*
 * Answers questions about paths and the computer's name, with a fallback when a system call fails.
 */
#include "cli/station/station_system.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

std::string FullPathOf(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    // Joined as text: in /work, ../a.bin gives /work/../a.bin, dots and links unresolved.
    return std::string(folder) + "/" + path;
}

bool SameExistingFile(const std::string& first, const std::string& second) {
    // Device and inode together identify a file, so links to it match; a missing one gives false.
    struct stat one {}, other {};
    return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

std::string ComputerName() {
    char name[256] = {};
    // A name longer than the buffer may come without its end: cut it there.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}
