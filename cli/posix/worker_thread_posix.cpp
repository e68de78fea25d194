// kelcli's worker thread on a POSIX system (cli/worker_thread.h): a thread
// of its own, waited for on a condition variable.
#include "cli/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>


const char kAwaitRunningCallNotice[] =
    "kelcli: waiting for the running call (the port's) to return before closing; "
    "press Ctrl+C again to quit at once\n";

struct CWorkerThread::Impl {
    explicit Impl(IDownloadHost& host) : host(host) {}
    void Routine();

    IDownloadHost& host;
    ProgressThreadData data{};
    std::thread thread;
    // The worker's end and a wake, for the waiting thread.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool succeeded = false;
    bool woken = false;
};

void CWorkerThread::Impl::Routine() {
    data.bRunning = 1;
    bool result = false;
    const bool called = !data.bTerminate;
    if (called) result = data.pfnWorker(&data);
    data.bRunning = 0;
    std::lock_guard<std::mutex> lock(mutex);
    succeeded = called && result;
    done = true;
    changed.notify_all();
}

CWorkerThread::CWorkerThread(IDownloadHost& host) : m_impl(new Impl(host)) {
    m_impl->data.hwndDialog = nullptr;  // no window here
    m_impl->data.pUserParam = nullptr;
    m_impl->data.bRunning = 0;
    m_impl->data.bTerminate = 0;
    m_impl->data.pfnWorker = nullptr;
}

CWorkerThread::~CWorkerThread() = default;

bool CWorkerThread::Start(ProgressWorkerFn worker) {
    m_impl->data.pfnWorker = worker;
    m_impl->data.pUserParam = WorkerParameterOf(m_impl->host);
    try {
        m_impl->thread = std::thread(&Impl::Routine, m_impl.get());
    } catch (const std::system_error&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->started = true;
    return true;
}

bool CWorkerThread::Wait(unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    const auto woken = [this] { return m_impl->done || m_impl->woken; };
    if (timeoutMs == kWaitForever)
        m_impl->changed.wait(lock, woken);
    else
        m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    m_impl->woken = false;
    return true;
}

void CWorkerThread::Wake() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->woken = true;
    m_impl->changed.notify_all();
}

bool CWorkerThread::Ended() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->done;
}

bool CWorkerThread::Succeeded() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->succeeded;
}

// Until the routine has said it is done: a thread that has not begun yet is
// waited for too.
bool CWorkerThread::Running() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->started && !m_impl->done;
}

void CWorkerThread::AskToTerminate() { m_impl->data.bTerminate = 1; }

bool CWorkerThread::TerminateAsked() const { return m_impl->data.bTerminate != 0; }

// No thread is ever ended from outside on a POSIX system: it is waited for.
void CWorkerThread::EndForGood(bool /*waitUntilItReturns: always so here*/) {
    m_impl->data.bTerminate = 1;
    if (m_impl->thread.joinable()) m_impl->thread.join();
}
