// kelcli's worker thread on Windows (cli/worker_thread.h): the progress
// dialog's thread routine, a message-only window (nothing on screen) that
// takes the worker's reports, and the host the download workers of
// download/ report through, which also holds kelcli's USB loader binding.
#pragma once

#include <windows.h>

#include <atomic>

#include "cli/worker_thread.h"
#include "download/download_host.h"
#include "framework/unique_handle.h"
#include "progress/progress_messages.h"
#include "usb/usb_loader.h"

// The download workers' view of the console host.
class CConsoleDownloadHost : public CDownloadHost {
public:
    explicit CConsoleDownloadHost(IWorkerHost& host) : m_host(host) {}
    CString GetImagePath() override { return CString(m_host.ImagePath().c_str()); }
    void ShowOutcome(const char* text, UINT style, int result, const char* reason) override {
        m_host.ShowOutcome((style & MB_ICONERROR) == 0, text, result, reason);
    }
    CUsbLoader& UsbLoader() override { return m_usbLoader; }

private:
    IWorkerHost& m_host;
    CUsbLoader m_usbLoader;  // unloaded unless a USB run loads it
};

struct CWorkerThread::Impl {
    explicit Impl(IWorkerHost& host) : host(host), downloadHost(host) {}

    IWorkerHost& host;
    CConsoleDownloadHost downloadHost;
    ProgressThreadData data{};        // the record shared with the worker thread
    CUniqueHandle thread;             // the worker thread, from its start until EndForGood
    std::atomic<HWND> window{nullptr};  // the message-only window
    bool woken = false;               // a Wait is to return
    bool ended = false;               // the worker said it ended
    INT_PTR endCode = 0;
};
