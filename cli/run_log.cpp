#include "cli/run_log.h"

#include <cstdarg>
#include <cstdio>

// What the telling threads and the writer share. The file belongs to the
// writer from its start until it ends.
struct CRunLog::Shared {
    CRITICAL_SECTION lock;
    CUniqueHandle wake;   // set when lines are queued or the end is asked
    CUniqueHandle file;
    std::string queued;   // whole lines, CR LF each, not yet written
    bool writing = false; // the writer holds a batch it has not written yet
    bool ending = false;  // no more lines come: write what is queued, then end
    bool writeFailed = false;

    Shared() : wake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) { InitializeCriticalSection(&lock); }
    ~Shared() { DeleteCriticalSection(&lock); }
};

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

bool WriteWhole(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == static_cast<DWORD>(text.size());
}

}  // namespace

CRunLog::CRunLog() = default;

CRunLog::~CRunLog() { Finish(); }

LogTarget CRunLog::Open(const char* path, const char* imagePath) {
    LogTarget target = OpenLogTarget(path, imagePath);
    if (target.verdict != LogTargetVerdict::kUsable || m_pShared != nullptr) return target;
    Shared* shared = new Shared();
    if (!shared->wake) {
        delete shared;
        target.verdict = LogTargetVerdict::kCannotOpen;
        target.error = GetLastError();
        return target;
    }
    shared->file = std::move(target.file);
    m_hWriter.Reset(CreateThread(nullptr, 0, WriterThread, shared, 0, nullptr));
    if (!m_hWriter) {
        target.verdict = LogTargetVerdict::kCannotOpen;
        target.error = GetLastError();
        delete shared;  // closes the file
        return target;
    }
    m_pShared = shared;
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

    EnterCriticalSection(&m_pShared->lock);
    m_pShared->queued.append(line, static_cast<size_t>(length));
    LeaveCriticalSection(&m_pShared->lock);
    SetEvent(m_pShared->wake.Get());  // result ignored: an event this log made and holds
}

DWORD WINAPI CRunLog::WriterThread(void* parameter) {
    Shared& shared = *static_cast<Shared*>(parameter);
    std::string batch;
    for (;;) {
        // Not examined: an event of our own cannot fail to be waited on.
        WaitForSingleObject(shared.wake.Get(), INFINITE);
        EnterCriticalSection(&shared.lock);
        batch.swap(shared.queued);
        shared.writing = !batch.empty();
        const bool ending = shared.ending;
        LeaveCriticalSection(&shared.lock);
        if (!batch.empty() && shared.file && !WriteWhole(shared.file.Get(), batch)) {
            // The file is gone (a share that went away, a full disk): the run
            // goes on without its log, and the end of the run says so.
            shared.file.Close();
            EnterCriticalSection(&shared.lock);
            shared.writeFailed = true;
            LeaveCriticalSection(&shared.lock);
        }
        batch.clear();
        EnterCriticalSection(&shared.lock);
        shared.writing = false;
        LeaveCriticalSection(&shared.lock);
        if (ending) break;
    }
    shared.file.Close();
    return 0;
}

bool CRunLog::WaitWritten(DWORD limitMs) {
    if (!m_bOpen) return true;
    const DWORD start = GetTickCount();
    for (;;) {
        EnterCriticalSection(&m_pShared->lock);
        const bool idle = m_pShared->queued.empty() && !m_pShared->writing;
        LeaveCriticalSection(&m_pShared->lock);
        if (idle) return true;
        if (GetTickCount() - start >= limitMs) return false;
        Sleep(10);
    }
}

bool CRunLog::Finish(DWORD limitMs) {
    if (!m_bOpen) return true;
    m_bOpen = false;
    EnterCriticalSection(&m_pShared->lock);
    m_pShared->ending = true;
    LeaveCriticalSection(&m_pShared->lock);
    SetEvent(m_pShared->wake.Get());  // result ignored: see Line
    if (WaitForSingleObject(m_hWriter.Get(), limitMs) != WAIT_OBJECT_0) {
        // The writer is stuck in a write that does not return. It keeps what
        // it shares (the process ends soon and takes it along): freeing it
        // under the writer would be worse than the leak.
        m_hWriter.Close();
        m_pShared = nullptr;
        m_bFinishFailed = true;
        return false;
    }
    m_hWriter.Close();
    m_bWriteFailed = m_pShared->writeFailed;
    delete m_pShared;
    m_pShared = nullptr;
    return true;
}

bool CRunLog::WriteFailed() const { return m_bWriteFailed || m_bFinishFailed; }
