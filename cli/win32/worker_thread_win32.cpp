#include "cli/win32/worker_thread_win32.h"

#include "progress/progress_thread.h"

namespace {

const char kWindowClass[] = "KelConsoleProgressHost";
// How long the end of a run waits for a worker before ending it from outside.
const DWORD kTerminateDelayMs = 500;
// A stop asks the waiting thread to look at it; a timer ends a bounded wait.
const UINT WM_WORKER_WAKE = WM_APP + 1;
const UINT_PTR kWaitTimerId = 1;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    CWorkerThread::Impl* impl = reinterpret_cast<CWorkerThread::Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (impl == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PROGRESS_DONE:
            impl->ended = true;
            impl->endCode = static_cast<INT_PTR>(wParam);
            impl->woken = true;
            return 0;
        case WM_WORKER_WAKE:
        case WM_TIMER:
            impl->woken = true;
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool RegisterHostClass() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

const char kAwaitRunningCallNotice[] =
    "kelcli: waiting for the running call (the USB loader library's, or the port's) to return "
    "before closing; press Ctrl+C again to quit at once\n";

CWorkerThread::CWorkerThread(IDownloadHost& host) : m_impl(new Impl(host)) {
    m_impl->data.hwndDialog = nullptr;
    m_impl->data.pUserParam = nullptr;
    m_impl->data.bRunning = 0;
    m_impl->data.bTerminate = 0;
    m_impl->data.pfnWorker = nullptr;
}

CWorkerThread::~CWorkerThread() {
    const HWND window = m_impl->window.exchange(nullptr);
    if (window) DestroyWindow(window);  // result ignored: a window already gone needs nothing
}

bool CWorkerThread::Start(ProgressWorkerFn worker) {
    if (!RegisterHostClass()) return false;
    const HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), m_impl.get());
    if (window == nullptr) return false;
    m_impl->window = window;
    m_impl->data.hwndDialog = window;
    m_impl->data.pUserParam = WorkerParameterOf(m_impl->host);
    m_impl->data.pfnWorker = worker;
    m_impl->thread = StartProgressThread(&m_impl->data);
    return m_impl->thread.IsValid();
}

bool CWorkerThread::Wait(unsigned timeoutMs) {
    const HWND window = m_impl->window;
    const bool bounded = timeoutMs != kWaitForever && SetTimer(window, kWaitTimerId, timeoutMs, nullptr) != 0;
    bool more = true;
    MSG msg;
    while (!m_impl->woken) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {  // WM_QUIT or a broken queue: nothing more will come
            more = false;
            break;
        }
        DispatchMessageA(&msg);
    }
    if (bounded) KillTimer(window, kWaitTimerId);  // result ignored: a late tick only wakes a later wait
    m_impl->woken = false;
    return more;
}

void CWorkerThread::Wake() {
    const HWND window = m_impl->window;
    if (window) PostMessageA(window, WM_WORKER_WAKE, 0, 0);  // a gone window has nobody waiting
}

bool CWorkerThread::Ended() const { return m_impl->ended; }

bool CWorkerThread::Succeeded() const { return m_impl->endCode == PROGRESS_END_SUCCESS; }

// bRunning is cleared only after the worker has returned: a clear flag
// means it is past every call it makes (or never made one).
bool CWorkerThread::Running() const { return m_impl->data.bRunning != 0; }

void CWorkerThread::AskToTerminate() { m_impl->data.bTerminate = 1; }

bool CWorkerThread::TerminateAsked() const { return m_impl->data.bTerminate != 0; }

void CWorkerThread::EndForGood(bool waitUntilItReturns) {
    // The wait answers a report that is already on its way, so a worker is
    // not ended from outside only for that.
    StopProgressThread(&m_impl->data, m_impl->thread, kTerminateDelayMs,
                       waitUntilItReturns ? WorkerEnding::kWaitUntilItReturns : WorkerEnding::kEndAfterDelay);
}
