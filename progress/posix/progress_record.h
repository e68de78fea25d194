// The record a worker receives from its runner on a POSIX system (kelcli's
// console host), and the reports the worker sends through it. The Windows
// runners use progress/progress_messages.h, where reports are messages to a
// window; here they are calls on the worker's thread into the runner's sink.
#pragma once

#include <atomic>

struct ProgressThreadData;
typedef bool (*ProgressWorkerFn)(ProgressThreadData* data);

// What a runner does with a report. Called on the worker thread; the runner
// makes its own output safe against its other threads.
class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual void OnProgressText(const char* text) = 0;
    virtual void OnProgressPos(int percent) = 0;
};

// The two flags cross threads without a lock; they are one-byte atomics so
// that each write is seen whole and in order by the other thread.
struct ProgressThreadData {
    IProgressSink* sink;  // null: reports go nowhere
    void* pUserParam;     // the caller's parameter, handed to the worker unchanged
    std::atomic<unsigned char> bRunning;    // set while the worker runs
    std::atomic<unsigned char> bTerminate;  // set once termination is asked; reports stop
    ProgressWorkerFn pfnWorker;
};

inline bool CanReportProgress(const ProgressThreadData* data) {
    return data != nullptr && data->sink != nullptr && !data->bTerminate;
}

inline void ReportProgressText(const ProgressThreadData* data, const char* text) {
    if (CanReportProgress(data)) data->sink->OnProgressText(text);
}

inline void ReportProgressPos(const ProgressThreadData* data, int percent) {
    if (CanReportProgress(data)) data->sink->OnProgressPos(percent);
}
