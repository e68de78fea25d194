#include "cli/console_progress.h"

#include <cstdio>
#include <string>

#include "cli/progress_line.h"
#include "cli/run_stop.h"
#include "progress/progress_thread.h"

namespace {

const char kWindowClass[] = "KelConsoleProgressHost";
// How long the closing steps wait for the worker before ending it.
const DWORD kTerminateDelayMs = 500;
// After an interrupt, how often the loop looks whether the worker has
// returned, and after how long it tells the user it is waiting (the two
// delays the progress dialog gives a worker before its last text).
const UINT_PTR kAwaitTimerId = 1;
const UINT kAwaitPollMs = 100;
const DWORD kAwaitNoticeAfterMs = 2 * kTerminateDelayMs;
const char kAwaitNotice[] =
    "kelcli: waiting for the running call (the USB loader library's, or the port's) to return "
    "before closing; press Ctrl+C again to quit at once\n";

bool StdoutIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

bool RegisterHostClass(WNDPROC windowProc) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

CConsoleProgressHost::CConsoleProgressHost(const CString& imagePath)
    : m_strImagePath(imagePath), m_bPercentInPlace(StdoutIsConsole()) {
    m_data.hwndDialog = nullptr;
    m_data.pUserParam = nullptr;
    m_data.bRunning = 0;
    m_data.bTerminate = 0;
    m_data.pfnWorker = nullptr;
    InitializeCriticalSection(&m_csOutput);
}

CConsoleProgressHost::~CConsoleProgressHost() {
    Cleanup();
    ClearRunStopTarget(m_hwnd);
    if (m_hwnd) DestroyWindow(m_hwnd);  // result ignored: a window already gone needs nothing
    EndPercentLine();
    DeleteCriticalSection(&m_csOutput);
}

INT_PTR CConsoleProgressHost::Run(ProgressWorkerFn worker) {
    m_data.pfnWorker = worker;
    m_dwRunStartTick = GetTickCount();
    // The worker casts pUserParam back to the host interface, not to this class.
    m_data.pUserParam = static_cast<CDownloadHost*>(this);
    if (!CreateHostWindow()) return PROGRESS_END_NO_THREAD;
    m_data.hwndDialog = m_hwnd;

    // The window first, then the cause: a stop either finds the window or is
    // seen here.
    if (SetRunStopTarget(m_hwnd)) {
        m_data.bTerminate = 1;
        return PROGRESS_END_TERMINATED;
    }
    m_hThread = StartProgressThread(&m_data);
    if (!m_hThread) return PROGRESS_END_NO_THREAD;

    MSG msg;
    while (!m_bEnded) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;  // WM_QUIT or a broken queue: nothing more will come
        DispatchMessageA(&msg);
    }
    return m_bEnded ? m_nEndCode : PROGRESS_END_TERMINATED;
}

void CConsoleProgressHost::Cleanup() {
    // The wait answers a report that is already on its way, so a worker is
    // not ended from outside only for that.
    StopProgressThread(&m_data, m_hThread, kTerminateDelayMs, m_workerEnding);
}

void CConsoleProgressHost::NeverEndWorkerFromOutside(WorkerLetGoFn letGo) {
    m_workerEnding = WorkerEnding::kWaitUntilItReturns;
    m_pfnLetGo = letGo;
}

CString CConsoleProgressHost::GetImagePath() { return m_strImagePath; }

void CConsoleProgressHost::ShowOutcome(const char* text, UINT style, int result, const char* reason) {
    const bool failure = (style & MB_ICONERROR) != 0;
    if (!failure) m_bSucceeded = true;
    m_nOutcomeResult = result;
    m_bOutcomeShown = true;
    EnterCriticalSection(&m_csOutput);
    EndPercentLine();
    if (failure) {
        fprintf(stderr, "%s (%d)\n", text, result);
        if (reason != nullptr && reason[0] != '\0') fprintf(stderr, "%s\n", reason);
        fflush(stderr);
    } else {
        printf("%s\n", text);
        fflush(stdout);
    }
    LeaveCriticalSection(&m_csOutput);
}

LRESULT CALLBACK CConsoleProgressHost::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    CConsoleProgressHost* host =
        reinterpret_cast<CConsoleProgressHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_PROGRESS_SETTEXT:
        case WM_PROGRESS_SETPOS:
        case WM_PROGRESS_DONE:
        case WM_RUN_STOP:
            if (host) host->HandleMessage(message, wParam, lParam);
            return 0;
        case WM_TIMER:
            if (host && wParam == kAwaitTimerId) host->OnAwaitTimer();
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool CConsoleProgressHost::CreateHostWindow() {
    if (m_hwnd) return true;
    if (!RegisterHostClass(WindowProc)) return false;
    m_hwnd = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), this);
    return m_hwnd != nullptr;
}

void CConsoleProgressHost::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PROGRESS_SETTEXT:
            PrintStatus(reinterpret_cast<const char*>(lParam));
            break;
        case WM_PROGRESS_SETPOS:
            PrintPercent(static_cast<int>(wParam));
            break;
        case WM_PROGRESS_DONE:
            EndLoop(static_cast<INT_PTR>(wParam));
            break;
        case WM_RUN_STOP:
            OnInterrupt();
            break;
    }
}

// As the dialog's cancel button: reports and failure messages stop now.
void CConsoleProgressHost::OnInterrupt() {
    if (m_bEnded || m_bAwaitingWorker) return;
    m_data.bTerminate = 1;
    if (m_pfnLetGo) m_pfnLetGo();
    // bRunning is cleared only after the worker has returned: a clear flag
    // means it is past every call it makes (or never made one).
    if (m_workerEnding == WorkerEnding::kWaitUntilItReturns && m_data.bRunning &&
        SetTimer(m_hwnd, kAwaitTimerId, kAwaitPollMs, nullptr) != 0) {
        m_bAwaitingWorker = true;
        m_dwAwaitStart = GetTickCount();
        return;
    }
    // Otherwise the closing steps wait for the worker (Cleanup), and by
    // default end it after a delay.
    EndLoop(PROGRESS_END_TERMINATED);
}

void CConsoleProgressHost::OnAwaitTimer() {
    if (!m_bAwaitingWorker) return;
    if (!m_data.bRunning) {
        KillTimer(m_hwnd, kAwaitTimerId);  // result ignored: the loop ends now anyway
        m_bAwaitingWorker = false;
        EndLoop(PROGRESS_END_TERMINATED);
        return;
    }
    if (m_bAwaitNoticeShown || GetTickCount() - m_dwAwaitStart < kAwaitNoticeAfterMs) return;
    m_bAwaitNoticeShown = true;
    EnterCriticalSection(&m_csOutput);
    EndPercentLine();
    fputs(kAwaitNotice, stderr);
    fflush(stderr);
    LeaveCriticalSection(&m_csOutput);
}

void CConsoleProgressHost::EndLoop(INT_PTR endCode) {
    if (m_bEnded) return;  // the first end counts
    m_bEnded = true;
    m_nEndCode = endCode;
}

void CConsoleProgressHost::PrintStatus(const char* text) {
    if (!text) return;
    EnterCriticalSection(&m_csOutput);
    EndPercentLine();
    printf("%s\n", text);
    fflush(stdout);
    LeaveCriticalSection(&m_csOutput);
}

// The sender reports on every block; only a change is shown. On a console
// the percentage is rewritten in place; into a pipe or a file (scripts,
// production-line logs) each change is a line of its own.
ProgressSample CConsoleProgressHost::Sample(int percent) const {
    const DWORD now = GetTickCount();
    if (m_pRecord == nullptr) return ProgressSample{percent, -1, -1, now - m_dwRunStartTick};
    const DWORD began = m_pRecord->TransferStartTick();
    return ProgressSample{percent, m_pRecord->BytesAcknowledged(), m_pRecord->ImageSize(),
                          began != 0 ? now - began : 0};
}

bool CConsoleProgressHost::OutcomeResult(int& result) const {
    if (!m_bOutcomeShown) return false;
    result = m_nOutcomeResult;
    return true;
}

void CConsoleProgressHost::PrintPercent(int percent) {
    if (percent == m_nLastPercent) return;
    m_nLastPercent = percent;
    EnterCriticalSection(&m_csOutput);
    if (m_bPercentInPlace) {
        const std::string line = FormatProgressLine(Sample(percent));
        // Spaces over whatever the longer line before left on the screen.
        const size_t pad = m_nPercentLineLength > line.size() ? m_nPercentLineLength - line.size() : 0;
        printf("\r%s%*s", line.c_str(), static_cast<int>(pad), "");
        m_nPercentLineLength = line.size();
        m_bPercentLineOpen = true;
    } else {
        printf("%3d%%\n", percent);
    }
    fflush(stdout);
    LeaveCriticalSection(&m_csOutput);
}

// Callers hold m_csOutput (or are alone, in the destructor).
void CConsoleProgressHost::EndPercentLine() {
    if (!m_bPercentLineOpen) return;
    m_bPercentLineOpen = false;
    m_nPercentLineLength = 0;
    fputs("\n", stdout);
    fflush(stdout);
}
