#include "cli/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/console_text.h"
#include "framework/unique_handle.h"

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

// The log's file for the writer: a handle opened for appending only, so
// every write lands at the end whoever else appends meanwhile.
class CAppendHandle : public ILogAppendTarget {
public:
    explicit CAppendHandle(CUniqueHandle file) : m_file(std::move(file)) {}

    bool Append(const std::string& text) override {
        DWORD written = 0;
        return WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == static_cast<DWORD>(text.size());
    }

private:
    CUniqueHandle m_file;
};

}  // namespace

LogTarget CRunLog::Open(const char* path, const char* imagePath) {
    LogTarget target = OpenLogTarget(path, imagePath);
    if (target.verdict != LogTargetVerdict::kUsable || m_queue.IsStarted()) return target;
    if (!m_queue.Start(std::make_unique<CAppendHandle>(std::move(target.file)))) {
        target.verdict = LogTargetVerdict::kCannotOpen;
        target.error = ERROR_NOT_ENOUGH_MEMORY;  // a thread the system would not give
        return target;
    }
    m_bOpen = true;
    return target;
}

void CRunLog::Line(const char* format, ...) {
    if (!m_bOpen) return;
    char line[kMaxLineBytes + 2];
    int length = FormatTimeStamp(line, kMaxLineBytes);
    va_list args;
    va_start(args, format);
    const int text = vsnprintf(line + length, static_cast<size_t>(kMaxLineBytes - length), format, args);
    va_end(args);
    if (text > 0) length += text < kMaxLineBytes - length ? text : kMaxLineBytes - length - 1;
    line[length++] = '\r';
    line[length++] = '\n';
    // The log is read on other machines and by other programs: UTF-8, not
    // the code page this one happens to run in.
    const std::string utf8 = AnsiToUtf8(std::string(line, static_cast<size_t>(length)));
    m_queue.Push(utf8.data(), utf8.size());
}

bool CRunLog::Finish(DWORD limitMs) {
    if (!m_bOpen) return true;
    m_bOpen = false;
    return m_queue.Finish(limitMs);
}
