#include "cli/run_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A line longer than this is cut: the log is for reading, and no line of a
// run comes near it.
const int kMaxLineBytes = 1024;

// "2026-12-16 06:05:38.123 " into `out`; returns its length.
int FormatTimeStamp(char* out, int size) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return snprintf(out, static_cast<size_t>(size), "%04u-%02u-%02u %02u:%02u:%02u.%03u ",
                    now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                    now.wMilliseconds);
}

}  // namespace

CRunLog::CRunLog() { InitializeCriticalSection(&m_csWrite); }

CRunLog::~CRunLog() { DeleteCriticalSection(&m_csWrite); }

bool CRunLog::Open(const char* path) {
    // FILE_APPEND_DATA alone: every write goes to the end, also when another
    // run (a second station on the line) appends to the same log meanwhile;
    // each line is one write, so lines never interleave.
    m_file.Reset(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_file.IsValid();
}

void CRunLog::Line(const char* format, ...) {
    char line[kMaxLineBytes + 2];
    int length = FormatTimeStamp(line, kMaxLineBytes);
    va_list args;
    va_start(args, format);
    const int text = vsnprintf(line + length, static_cast<size_t>(kMaxLineBytes - length), format, args);
    va_end(args);
    if (text > 0) length += text < kMaxLineBytes - length ? text : kMaxLineBytes - length - 1;
    line[length++] = '\r';
    line[length++] = '\n';

    EnterCriticalSection(&m_csWrite);
    if (m_file.IsValid()) {
        DWORD written = 0;
        if (!WriteFile(m_file.Get(), line, static_cast<DWORD>(length), &written, nullptr) ||
            written != static_cast<DWORD>(length)) {
            m_bWriteFailed = true;
            m_file.Close();
        }
    }
    LeaveCriticalSection(&m_csWrite);
}
