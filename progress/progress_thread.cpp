#include "progress/progress_thread.h"

#include <atomic>

namespace {

std::atomic<bool> g_failThreadCreation{false};

}  // namespace

DWORD WINAPI ProgressThreadRoutine(LPVOID threadData) {
    ProgressThreadData* data = static_cast<ProgressThreadData*>(threadData);
    const bool terminatedBeforeStart = data->bTerminate != 0;
    data->bRunning = 1;

    INT_PTR result = PROGRESS_END_FAILURE;
    if (!terminatedBeforeStart && data->pfnWorker)
        result = data->pfnWorker(data) ? PROGRESS_END_SUCCESS : PROGRESS_END_FAILURE;

    const bool terminated = data->bTerminate != 0;
    // Read the window before clearing bRunning: once it is clear, the record
    // may be reset by the user-interface thread.
    HWND dialog = data->hwndDialog;
    data->bRunning = 0;
    // After a termination that dialog has ended, or is ending, on its own.
    if (!terminated) PostMessageA(dialog, WM_PROGRESS_DONE, static_cast<WPARAM>(result), 0);
    return 0;
}

CUniqueHandle StartProgressThread(ProgressThreadData* data, LPTHREAD_START_ROUTINE routine) {
    if (g_failThreadCreation) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return CUniqueHandle();
    }
    return CUniqueHandle(CreateThread(nullptr, 0, routine, data, 0, nullptr));
}

void SetProgressThreadCreationFails(bool fail) { g_failThreadCreation = fail; }

namespace {

// Waits up to timeoutMs for the thread to end. Messages that the worker sends
// to this thread's windows meanwhile (reading the file box, say) are answered,
// so a worker is never held in such a call until its delay runs out; posted
// messages stay queued for the message loop that owns them.
// INFINITE waits without limit.
bool WaitForThreadEnd(HANDLE thread, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left =
            timeoutMs == INFINITE ? INFINITE : elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        // MWMO_INPUTAVAILABLE: also wake for a message that was already
        // waiting when this call began, not only for new ones.
        const DWORD wait =
            MsgWaitForMultipleObjectsEx(1, &thread, left, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (wait == WAIT_OBJECT_0) return true;
        if (wait != WAIT_OBJECT_0 + 1 || left == 0)
            return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        MSG msg;
        // Dispatches the pending sent messages only; nothing is removed.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

bool StopProgressThread(ProgressThreadData* data, CUniqueHandle& thread, DWORD delayMs,
                        WorkerEnding ending) {
    data->bTerminate = 1;
    bool killed = false;
    if (thread) {
        const DWORD limit = ending == WorkerEnding::kWaitUntilItReturns ? INFINITE : delayMs;
        if (!WaitForThreadEnd(thread.Get(), limit)) {
            // The worker did not stop within its delay: end it, and wait until
            // it is really gone, since TerminateThread only starts the end.
            // (Waiting without limit comes here only if the wait itself
            // failed: it then goes on waiting, plainly.)
            if (ending == WorkerEnding::kEndAfterDelay)
                killed = TerminateThread(thread.Get(), 2) != FALSE;
            WaitForSingleObject(thread.Get(), INFINITE);
        }
        thread.Close();
    }
    data->bRunning = 0;
    data->bTerminate = 0;
    data->hwndDialog = nullptr;
    return killed;
}

void LeaveProcessNow() {
    // Console output already written is flushed by each writer; nothing else
    // of this process is worth the risk of waiting on the stuck call.
    TerminateProcess(GetCurrentProcess(), 1);
    // TerminateProcess on the own process does not return; should it fail,
    // the exit is still the only way out.
    ExitProcess(1);
}
