// kelcli's worker thread on Windows (cli/worker_thread.h): the progress
// dialog's thread routine and a message-only window (nothing on screen) that
// takes the end of the run and the host's wake-ups.
#pragma once

#include <windows.h>

#include <atomic>

#include "cli/worker_thread.h"
#include "framework/unique_handle.h"
#include "progress/progress_messages.h"

struct CWorkerThread::Impl {
    explicit Impl(IDownloadHost& host) : host(host) {}

    IDownloadHost& host;
    ProgressThreadData data{};        // the record shared with the worker thread
    CUniqueHandle thread;             // the worker thread, from its start until EndForGood
    std::atomic<HWND> window{nullptr};  // the message-only window
    bool woken = false;               // a Wait is to return
    bool ended = false;               // the worker said it ended
    INT_PTR endCode = 0;
};
