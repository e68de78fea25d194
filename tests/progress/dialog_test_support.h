// Helpers for the progress dialog tests: scripted workers, a dialog subclass
// that records what its hook and its status line see, and the calls a second
// thread uses to find, read and press the real dialog.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "progress/progress_dialog.h"

namespace progress_test {

using Clock = std::chrono::steady_clock;

long long MillisecondsBetween(Clock::time_point from, Clock::time_point to);

// A manual-reset event.
class Gate {
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void Open();
    bool Wait(DWORD timeoutMs) const;

private:
    HANDLE m_event;
};

// What one worker call saw of its record when it began.
struct RecordAtStart {
    HWND hwndDialog = nullptr;
    BYTE bRunning = 0;
    BYTE bTerminate = 0;
};

// The worker's behaviour, reached through ProgressThreadData::pUserParam.
// Each call keeps a real handle of its own thread, so a test can ask for the
// thread's exit code after it is gone.
class WorkerScript {
public:
    explicit WorkerScript(std::function<bool(ProgressThreadData*, int call)> body);
    ~WorkerScript();
    WorkerScript(const WorkerScript&) = delete;
    WorkerScript& operator=(const WorkerScript&) = delete;

    int Calls() const { return m_calls; }
    RecordAtStart StartOfCall(int call) const;  // call counts from 0
    HANDLE ThreadOfCall(int call) const;        // still owned by the script

    static bool Worker(ProgressThreadData* data);  // the ProgressWorkerFn

private:
    static const int kMaxCalls = 4;
    std::function<bool(ProgressThreadData*, int)> m_body;
    std::atomic<int> m_calls{0};
    mutable std::mutex m_mutex;
    RecordAtStart m_starts[kMaxCalls];
    std::atomic<HANDLE> m_threads[kMaxCalls];
};

// Worker bodies.
std::function<bool(ProgressThreadData*, int)> ReturnWhenOpened(const Gate& gate, bool result);
// Returns true `lingerMs` after termination has been asked: within the
// dialog's delay, but late enough that the dialog finds it still running.
std::function<bool(ProgressThreadData*, int)> ReturnOnTermination(DWORD lingerMs);
// Does not return on its own in any test's lifetime; ended from outside.
std::function<bool(ProgressThreadData*, int)> NeverReturn();

struct HookCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    BOOL handled;
};

struct TextShown {
    std::string text;
    Clock::time_point at;
};

// A progress dialog that records every call of its hook and every text its
// status line receives, with the time it came.
class RecordingDialog : public CUPDialog {
public:
    // The worker thread never reaches this class's members (only the
    // script's), so the base destructor's Cleanup is early enough.
    explicit RecordingDialog(WorkerScript& script);
    // Around a worker of the product, with its own user parameter.
    RecordingDialog(ProgressWorkerFn worker, void* userParam);

    INT_PTR OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      BOOL bHandled) override;

    // Extra step at WM_INITDIALOG, before the worker thread exists.
    std::function<void(HWND)> onInitDialog;

    // Settings a subclass may change (the product never does).
    void DisallowCancel() { m_bAllowCancel = false; }
    void UseNamedTemplate(HINSTANCE module, LPCSTR name, const char* caption);

    std::vector<HookCall> Calls() const;
    int CountOf(UINT message) const;
    // Waits until the hook has seen a call that matches; false on time-out.
    bool WaitForCall(const std::function<bool(const HookCall&)>& match, DWORD timeoutMs) const;

    std::vector<TextShown> StatusTexts() const;
    bool StatusShowed(const std::string& text) const;
    Clock::time_point WhenStatusShowed(const std::string& text) const;

    HWND Window() const { return m_window; }

    // Used by the status line's recording window procedure.
    void RecordStatusText(const char* text);

private:
    void RecordStatusLine(HWND dialog);

    mutable std::mutex m_mutex;
    std::vector<HookCall> m_calls;
    std::vector<TextShown> m_texts;
    std::atomic<HWND> m_window{nullptr};
};

// Runs the dialog modally on this thread while `drive` runs on a second one.
struct RunResult {
    INT_PTR code;
    Clock::time_point ended;
};
RunResult RunWithDriver(CUPDialog& dialog, const std::function<void()>& drive);

// Driving and reading the real dialog from another thread.
HWND WaitForDialogWindow(const char* title, DWORD timeoutMs = 10000);
std::string WindowText(HWND window);        // WM_GETTEXT, so the dialog must be idle
std::string ClassOf(HWND window);
int BarPosition(HWND bar);                  // PBM_GETPOS
UINT CloseItemState(HWND dialog);           // GetMenuState of SC_CLOSE, (UINT)-1 if none

}  // namespace progress_test
