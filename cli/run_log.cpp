#include "cli/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/clock.h"
#include "cli/console_text.h"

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
        target.error = kLogErrorNoThread;
        return target;
    }
    m_bOpen = true;
    return target;
}

void CRunLog::Line(const char* format, ...) {
    if (!m_bOpen) return;
    const int endLength = static_cast<int>(strlen(kLogLineEnd));
    char text[kMaxLineBytes];
    va_list args;
    va_start(args, format);
    const int textLength = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> inOrder(m_lineOrder);
    char line[kMaxLineBytes + 4];
    int length = FormatLocalTimeStamp(line, kMaxLineBytes);
    if (length < 0 || length >= kMaxLineBytes) length = 0;
    // Cut at the line's length, as the text alone would be.
    length += snprintf(line + length, static_cast<size_t>(kMaxLineBytes - length), "%s%s", m_lineName.c_str(),
                       textLength > 0 ? text : "");
    if (length >= kMaxLineBytes) length = kMaxLineBytes - 1;
    memcpy(line + length, kLogLineEnd, static_cast<size_t>(endLength));
    length += endLength;
    // The log is read on other machines and by other programs: UTF-8, not
    // the code page this one happens to run in.
    const std::string utf8 = AnsiToUtf8(std::string(line, static_cast<size_t>(length)));
    m_queue.Push(utf8.data(), utf8.size());
}

bool CRunLog::Finish(unsigned limitMs) {
    if (!m_bOpen) return true;
    m_bOpen = false;
    return m_queue.Finish(limitMs);
}
