// The record a worker function receives from the runner that started it (the
// progress dialog in kel, kelcli's console host), one definition for every
// platform. The worker finds its download host in it (download_host.h).
#pragma once

#include <atomic>

// The window type of Windows (HWND is a pointer to this struct): the record
// names it without the system's header, so that it reads the same where
// there are no windows; there the field stays null.
struct HWND__;

struct ProgressThreadData;
typedef bool (*ProgressWorkerFn)(ProgressThreadData* data);

// The two flags cross threads without a lock; they are one-byte atomics so that
// each write is seen whole and in order by the other thread.
struct ProgressThreadData {
    // The progress window. It keeps the handle of an ended dialog until the
    // record is cleaned up, so senders test it with IsWindow first. Null for a
    // runner without one (kelcli on a POSIX system).
    HWND__* hwndDialog;
    // The caller's parameter, handed to the worker unchanged: the run's
    // IDownloadHost (see WorkerParameterOf).
    void* pUserParam;
    // Set by the worker thread when it begins, cleared once the worker returned.
    std::atomic<unsigned char> bRunning;
    // Set once termination has been asked for; workers then stop reporting.
    std::atomic<unsigned char> bTerminate;
    ProgressWorkerFn pfnWorker;
};
