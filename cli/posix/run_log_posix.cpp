#include "cli/posix/run_log_posix.h"

#include <cstdarg>
#include <cstdio>

#include "cli/posix/clock.h"

namespace {

// A line longer than this is cut: the log is for reading, and no line of a
// run comes near it.
const int kMaxLineBytes = 1024;

}  // namespace

bool CRunLog::Open(const char* path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.Open(path);
}

bool CRunLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.IsOpen();
}

bool CRunLog::WriteFailed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bWriteFailed;
}

void CRunLog::Line(const char* format, ...) {
    char line[kMaxLineBytes];
    int length = FormatLocalTimeStamp(line, kMaxLineBytes);
    if (length < 0 || length >= kMaxLineBytes) length = 0;
    va_list args;
    va_start(args, format);
    const int text = vsnprintf(line + length, static_cast<size_t>(kMaxLineBytes - length), format, args);
    va_end(args);
    if (text > 0) length += text < kMaxLineBytes - length ? text : kMaxLineBytes - length - 1;

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.IsOpen() && !m_file.AppendLine(line, length)) {
        m_bWriteFailed = true;
        m_file.Close();
    }
}
