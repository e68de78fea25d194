// Test fixtures for the USB side: the scripted test loader library and its call
// log, a progress runner on a hidden window, and a download host double.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/afx_string.h"
#include "download/progress_runner.h"
#include "progress/progress_thread.h"
#include "progress/progress_download_host.h"
#include "usb/usb_loader.h"

namespace usbtest {

// Microseconds on the same clock the test library logs with.
long long NowMicroseconds();

// The folder of a build variant of the test library (veltrin_usbloader.dll):
// "full", or "no-<Export>" for one built without USBLOADER_<Export>.
std::string TestLibraryFolder(const std::string& variant);

// One line of the test library's call log.
struct LoaderCall {
    char kind;              // 'E' entry, 'L' return
    long long us;           // NowMicroseconds at that point
    DWORD thread;
    std::string name;       // export without the USBLOADER_ prefix
    unsigned long long instance;
    std::vector<std::string> details;
};

// The script of the test library for the calls to come (see test_usbloader.c)
// and the log it writes. Each object has a log file of its own.
class LoaderScript {
public:
    explicit LoaderScript(const std::string& settings);
    ~LoaderScript();
    std::vector<LoaderCall> Calls() const;

private:
    std::string m_logPath;
};

// Names of the calls in the order they entered.
std::vector<std::string> EntryOrder(const std::vector<LoaderCall>& calls);
int CountEntries(const std::vector<LoaderCall>& calls, const std::string& name);
const LoaderCall* FindCall(const std::vector<LoaderCall>& calls, char kind, const std::string& name,
                           int occurrence = 0);
// Empty when no two calls on one instance overlap and every call returned;
// otherwise a description of the first fault.
std::string OverlapFault(const std::vector<LoaderCall>& calls);

// A progress runner for tests: a hidden message-only window that records the
// reports a worker sends it, and the real worker thread of the progress code.
class TestRunner : public IProgressRunner {
public:
    struct Report {
        UINT message;
        WPARAM percent;
        std::string text;
        long long us;
    };

    TestRunner();
    ~TestRunner() override;

    // Runs `worker` on its thread and pumps messages until WM_PROGRESS_DONE.
    // With cancelAfterMs >= 0 it asks for termination at that time instead, as
    // the progress dialog's cancel button does: bTerminate, then up to two
    // delays of 500 ms for the worker, then it returns whether or not the
    // worker has stopped (with NeverEndWorkerFromOutside: once the worker
    // has returned). Returns the end code (PROGRESS_END_*).
    INT_PTR Run(ProgressWorkerFn worker, void* userParam, int cancelAfterMs = -1);
    void Cleanup() override;
    void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) override;

    HWND Window() const { return m_window; }
    const ProgressThreadData& Data() const { return m_data; }
    bool Done() const { return m_done; }
    bool WorkerWasKilled() const { return m_killed; }
    int Cleanups() const { return m_cleanups; }
    std::vector<WPARAM> Percentages() const;
    const std::vector<Report>& Reports() const { return m_reports; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PumpUntil(long long deadlineUs, bool (*stop)(const TestRunner&));

    HWND m_window = nullptr;
    ProgressThreadData m_data{};
    CUniqueHandle m_thread;
    WorkerEnding m_ending = WorkerEnding::kEndAfterDelay;
    WorkerLetGoFn m_letGo = nullptr;  // kept as the runners keep it; no USB run sets one
    std::atomic<bool> m_done{false};
    INT_PTR m_endCode = 0;
    bool m_killed = false;
    int m_cleanups = 0;
    std::vector<Report> m_reports;
};

// The front end of a test run: a fixed image path, the loader, and the
// outcomes the worker shows.
class TestHost : public CProgressDownloadHost {
public:
    struct Outcome {
        std::string text;
        UINT style;
        int result;
        DWORD thread;
        bool progressOpen;  // the runner's window existed and had not ended
    };

    explicit TestHost(const char* imagePath = "Z:\\tmp\\image.bin") : CProgressDownloadHost(imagePath) {}

    void ShowOutcome(bool success, const char* text, int result, const char* reason) override;
    // The run's loader (the main dialog's own in kel).
    CUsbLoader& UsbLoader() { return m_usb; }

    // The runner whose window the worker's reports go to.
    void SetRunner(const TestRunner* runner) {
        m_runner = runner;
        ReportInto(&runner->Data());
    }
    const std::vector<Outcome>& Outcomes() const { return m_outcomes; }

private:
    CUsbLoader m_usb;
    const TestRunner* m_runner = nullptr;
    std::vector<Outcome> m_outcomes;  // written by the worker, read after it ended
};

// Loads a variant of the test library by its full path (the product takes
// it only from its own folder or the system folder, see CUsbLoader::Load).
bool LoadVariant(CUsbLoader& usb, const std::string& variant);
// Frees what LoadVariant loaded (the product never frees it; tests switch
// variants of one file name).
void UnloadVariant(CUsbLoader& usb);

}  // namespace usbtest
