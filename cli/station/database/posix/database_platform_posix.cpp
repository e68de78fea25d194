// The driver manager on Linux: unixODBC's libodbc.so.2, opened with dlopen
// (part of the C library), so kelcli links nothing more when no database is
// asked for.
#include "cli/station/database/database_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

void* Library() {
    // Opened once, kept for the process's life: the entries point into it.
    static void* const library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    return library;
}

}  // namespace

bool OpenOdbcLibrary(std::string& problem) {
    if (Library() != nullptr) return true;
    problem = "ODBC 드라이버 관리자(libodbc.so.2)가 없습니다: unixODBC와 데이터베이스의 ODBC 드라이버를 설치하십시오 "
              "(apt install unixodbc odbc-postgresql)";
    return false;
}

void* OdbcEntry(const char* name) { return Library() == nullptr ? nullptr : dlsym(Library(), name); }

bool ConnectionFileIsPrivate(const std::string& path, std::string& problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        problem = std::string("연결 파일을 읽을 수 없습니다: ") + strerror(errno);
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    char mode[16];
    snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    problem = std::string("연결 파일을 주인 말고도 읽거나 쓸 수 있습니다 (권한 ") + mode +
              "): 비밀번호가 든 파일은 주인만 읽게 하십시오 (chmod 600)";
    return false;
}
