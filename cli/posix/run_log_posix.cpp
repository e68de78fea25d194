#include "cli/posix/run_log_posix.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "cli/clock.h"

namespace {

// A line longer than this is cut: the log is for reading, and no line of a
// run comes near it.
const int kMaxLineBytes = 1024;

}  // namespace

LogTarget CRunLog::Open(const char* path, const char* imagePath) {
    LogTarget target = OpenLogTarget(path, imagePath);
    if (target.verdict != LogTargetVerdict::kUsable || m_queue.IsStarted()) return target;
    if (!m_queue.Start(std::move(target.file))) {
        target.verdict = LogTargetVerdict::kCannotOpen;
        target.error = EAGAIN;  // a thread the system would not give
        return target;
    }
    m_bOpen = true;
    return target;
}

void CRunLog::Line(const char* format, ...) {
    if (!m_bOpen) return;
    char line[kMaxLineBytes + 1];
    int length = FormatLocalTimeStamp(line, kMaxLineBytes);
    if (length < 0 || length >= kMaxLineBytes) length = 0;
    va_list args;
    va_start(args, format);
    const int text = vsnprintf(line + length, static_cast<size_t>(kMaxLineBytes - length), format, args);
    va_end(args);
    if (text > 0) length += text < kMaxLineBytes - length ? text : kMaxLineBytes - length - 1;
    line[length++] = '\n';
    m_queue.Push(line, static_cast<size_t>(length));
}

bool CRunLog::Finish(unsigned limitMs) {
    if (!m_bOpen) return true;
    m_bOpen = false;
    return m_queue.Finish(limitMs);
}
