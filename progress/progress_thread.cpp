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

HANDLE StartProgressThread(ProgressThreadData* data, LPTHREAD_START_ROUTINE routine) {
    if (g_failThreadCreation) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateThread(nullptr, 0, routine, data, 0, nullptr);
}

void SetProgressThreadCreationFails(bool fail) { g_failThreadCreation = fail; }

namespace {

// Waits up to timeoutMs for the thread to end. Messages that the worker sends
// to this thread's windows meanwhile (reading the file box, say) are answered,
// so a worker is never held in such a call until its delay runs out; posted
// messages stay queued for the message loop that owns them.
bool WaitForThreadEnd(HANDLE thread, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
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

bool StopProgressThread(ProgressThreadData* data, HANDLE* thread, DWORD delayMs) {
    data->bTerminate = 1;
    bool killed = false;
    if (*thread) {
        if (!WaitForThreadEnd(*thread, delayMs)) {
            // The worker did not stop within its delay: end it, and wait until
            // it is really gone, since TerminateThread only starts the end.
            killed = TerminateThread(*thread, 2) != FALSE;
            WaitForSingleObject(*thread, INFINITE);
        }
        CloseHandle(*thread);  // result ignored: the handle is dropped either way
        *thread = nullptr;
    }
    data->bRunning = 0;
    data->bTerminate = 0;
    data->hwndDialog = nullptr;
    return killed;
}
