// kelcli's progress host: runs a download worker on its own thread, as the
// progress dialog does, but reports on the console. Its window is a
// message-only window (nothing on screen) that takes the worker's progress
// messages; a stop (Ctrl+C, the time limit: cli/run_stop.h) plays the part of
// the dialog's cancel button.
#pragma once

#include <windows.h>

#include <atomic>

#include "framework/afx_string.h"
#include "progress/progress_messages.h"
#include "framework/unique_handle.h"
#include "progress/progress_runner.h"
#include "progress/progress_thread.h"
#include "cli/progress_line.h"
#include "download/failure_reasons.h"
#include "download/download_host.h"
#include "usb/usb_loader.h"

class CConsoleProgressHost : public IProgressRunner, public CDownloadHost {
public:
    explicit CConsoleProgressHost(const CString& imagePath);
    // Runs Cleanup, then removes the window.
    ~CConsoleProgressHost() override;

    CConsoleProgressHost(const CConsoleProgressHost&) = delete;
    CConsoleProgressHost& operator=(const CConsoleProgressHost&) = delete;

    // Runs `worker` on its own thread and handles its reports until it ends
    // or the user interrupts. Returns the end code: PROGRESS_END_SUCCESS or
    // _FAILURE from the worker, _TERMINATED after an interrupt (the worker
    // may still be running: the caller's closing steps end it through
    // Cleanup), _NO_THREAD when the run could not start.
    INT_PTR Run(ProgressWorkerFn worker);

    // Ends the worker thread for good: waits up to one delay, then ends it
    // from outside; with NeverEndWorkerFromOutside it waits until it has
    // returned.
    void Cleanup() override;

    // After an interrupt Run keeps its loop until the worker has returned;
    // when that takes longer than the dialog's two delays it says on stderr
    // that it waits for the call to return (and that Ctrl+C again quits).
    void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) override;

    // CDownloadHost, called on the worker thread.
    CString GetImagePath() override;
    // The outcome line (a failure with its result code, on stderr), then why.
    void ShowOutcome(const char* text, UINT style, int result, const char* reason) override;
    // kelcli's own USB loader binding (used by a USB run; unloaded otherwise).
    CUsbLoader& UsbLoader() override { return m_usbLoader; }

    // True once the worker has shown a success.
    bool Succeeded() const { return m_bSucceeded; }

    // A serial run's facts: on a console the progress line then also shows
    // the bytes the device has taken, the line's throughput and the time
    // left. Set before Run; it must outlive the run.
    void ShowBytesFrom(const CSerialFactsCollector* facts) { m_pRecord = facts; }

    // The result code of the outcome the worker showed; false when it showed
    // none (an interrupt, or a worker that never ran). Read after the run.
    bool OutcomeResult(int& result) const;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateHostWindow();
    void HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void EndLoop(INT_PTR endCode);
    void OnInterrupt();
    void OnAwaitTimer();

    void PrintStatus(const char* text);
    void PrintPercent(int percent);
    ProgressSample Sample(int percent) const;
    void EndPercentLine();

    const CString m_strImagePath;     // read by the worker; never changed
    ProgressThreadData m_data;        // the record shared with the worker thread
    CUniqueHandle m_hThread;          // the worker thread, from its start until Cleanup
    HWND m_hwnd = nullptr;            // the message-only window
    bool m_bEnded = false;            // the message loop is over
    INT_PTR m_nEndCode = 0;
    std::atomic<bool> m_bSucceeded{false};
    CUsbLoader m_usbLoader;

    WorkerEnding m_workerEnding = WorkerEnding::kEndAfterDelay;
    WorkerLetGoFn m_pfnLetGo = nullptr;  // called on an interrupt, if set
    bool m_bAwaitingWorker = false;      // interrupted; the loop waits for the worker
    DWORD m_dwAwaitStart = 0;            // tick count of the interrupt
    bool m_bAwaitNoticeShown = false;

    // Console output, from the main thread (progress) and the worker thread
    // (outcome): one writer at a time.
    CRITICAL_SECTION m_csOutput;
    const bool m_bPercentInPlace;     // a real console: the percentage is rewritten in place
    bool m_bPercentLineOpen = false;  // a percentage is on the line, without its newline
    int m_nLastPercent = -1;
    const CSerialFactsCollector* m_pRecord = nullptr;
    std::atomic<bool> m_bOutcomeShown{false};
    std::atomic<int> m_nOutcomeResult{0};
    DWORD m_dwRunStartTick = 0;        // when Run began: the clock of a run without a record
    size_t m_nPercentLineLength = 0;   // what the line in place shows now, to be overwritten
};
