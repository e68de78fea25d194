#include "progress/progress_dialog.h"

#include <cstring>

#include "framework/afx_text.h"
#include "progress/progress_template.h"
#include "progress/progress_thread.h"

namespace {

const char kDefaultCaption[] = "Please Wait..";
const char kTerminationInitiatedText[] = "Termination Initiated..";
const char kTerminationCompleteText[] = "Termination Complete ..Shutting Down !!";
const DWORD kDefaultTerminateDelayMs = 500;
// While the dialog waits for a terminated worker it looks this often whether
// the worker has returned: short against a person's patience, long against
// the machine's.
const DWORD kAwaitPollMs = 100;
// Bit 30 of a key message's lParam: the key was already down.
const LPARAM kPreviousKeyStateBit = 0x40000000;

// Copies at most size - 1 bytes into a zero-filled buffer, so the result is
// always terminated.
void CopyTerminated(char* buffer, std::size_t size, const char* text) {
    std::memset(buffer, 0, size);
    const std::size_t length = std::strlen(text);
    std::memcpy(buffer, text, length < size - 1 ? length : size - 1);
}

}  // namespace

CUPDialog::CUPDialog(HWND hwndParent, ProgressWorkerFn pfnWorker, void* pUserParam)
    : m_hwndParent(hwndParent),
      m_hInstance(nullptr),
      m_lpszTemplate(nullptr),
      m_nStatusId(PROGRESS_TEMPLATE_STATUS_ID),
      m_nProgressId(PROGRESS_TEMPLATE_BAR_ID),
      m_nCancelId(PROGRESS_TEMPLATE_CANCEL_ID),
      m_dwTerminateDelay(kDefaultTerminateDelayMs),
      m_bAllowCancel(true),
      m_hThread(),
      m_threadData{nullptr, pUserParam, {0}, {0}, pfnWorker} {
    CopyTerminated(m_szCaption, sizeof m_szCaption, kDefaultCaption);
}

CUPDialog::~CUPDialog() { CUPDialog::Cleanup(); }

INT_PTR CUPDialog::OnMessage(HWND, UINT, WPARAM, LPARAM, BOOL) { return 0; }

void CUPDialog::Cleanup() {
    // Waiting on the thread handle (rather than only looking at bRunning)
    // also covers a thread that was created but has not begun yet: the record
    // it works on is part of this object and must outlive it. Whether the
    // thread had to be ended from outside changes nothing for the caller.
    StopProgressThread(&m_threadData, m_hThread, m_dwTerminateDelay, m_workerEnding);
    m_bAwaitingWorker = false;
}

void CUPDialog::NeverEndWorkerFromOutside(WorkerLetGoFn letGo) {
    m_workerEnding = WorkerEnding::kWaitUntilItReturns;
    m_pfnLetGo = letGo;
}

INT_PTR CUPDialog::DoModal() {
    // Each run starts from a clean record, with no thread of an earlier run.
    Cleanup();
    m_bModalEnded = false;
    m_nModalResult = -1;
    // While the dialog runs, its owner takes no input; it gets it back before
    // the dialog's window goes, so that the activation returns to it. (The
    // results of EnableWindow and SetActiveWindow are previous states.)
    const bool disabledOwner = m_hwndParent != nullptr && IsWindowEnabled(m_hwndParent);
    if (disabledOwner) EnableWindow(m_hwndParent, FALSE);
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    HWND hwnd = m_lpszTemplate == nullptr
                    ? CreateDialogIndirectParamA(nullptr, ProgressDialogTemplate(), m_hwndParent, ProgressDlgProc, self)
                    : CreateDialogParamA(m_hInstance, m_lpszTemplate, m_hwndParent, ProgressDlgProc, self);
    if (hwnd != nullptr) {
        // The template has no WS_VISIBLE: shown once it is filled in (the
        // previous visibility that ShowWindow answers is of no use).
        if (!m_bModalEnded) ShowWindow(hwnd, SW_SHOW);
        RunModalLoop(hwnd);
    }
    if (disabledOwner) {
        EnableWindow(m_hwndParent, TRUE);
        SetActiveWindow(m_hwndParent);
    }
    // Fails only for a window that is gone already.
    if (hwnd != nullptr) DestroyWindow(hwnd);
    return hwnd != nullptr ? m_nModalResult : -1;
}

// The dialog's own modal loop (rather than the system's) so that a WM_QUIT
// posted while the worker runs ends the run as the cancel button does, with
// the dialog answering, instead of tearing the dialog down under the worker.
// The quit is posted again once the dialog has ended, for the loops around
// this one.
void CUPDialog::RunModalLoop(HWND hwnd) {
    bool quitAsked = false;
    int quitCode = 0;
    MSG msg;
    while (!m_bModalEnded) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;  // only with invalid arguments: nothing to wait for
        if (got == 0) {
            quitAsked = true;
            quitCode = static_cast<int>(msg.wParam);
            if (!m_threadData.bTerminate) SendMessageA(hwnd, WM_PROGRESS_TERMINATE, 0, 0);
            continue;
        }
        if (!IsDialogMessageA(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    if (quitAsked) PostQuitMessage(quitCode);
}

void CUPDialog::EndModal(HWND hwnd, INT_PTR result) {
    m_nModalResult = result;
    m_bModalEnded = true;
    // Wakes the modal loop should it be waiting for a message right now; if
    // the post fails the loop still sees the flag after the next message.
    PostMessageA(hwnd, WM_NULL, 0, 0);
}

void CUPDialog::EndRunAsCancelled() {
    HWND hwnd = m_threadData.hwndDialog;
    if (hwnd == nullptr || !IsWindow(hwnd)) return;
    // The cancel button's way; a cancel already under way is not asked again
    // (a second request would end the process), it is waited for here.
    if (!m_threadData.bTerminate) SendMessageA(hwnd, WM_PROGRESS_TERMINATE, 0, 0);
    bool quitAsked = false;
    int quitCode = 0;
    PumpUntilWorkerReturns(hwnd, &quitAsked, &quitCode);
    if (quitAsked) PostQuitMessage(quitCode);
}

DWORD WINAPI CUPDialog::ProgressThreadProc(LPVOID threadData) {
    return ProgressThreadRoutine(threadData);
}

INT_PTR CALLBACK CUPDialog::ProgressDlgProc(HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CUPDialog* dialog = reinterpret_cast<CUPDialog*>(lParam);
        return dialog != nullptr ? dialog->OnInitDialog(hwnd, wParam, lParam) : FALSE;
    }
    // Until WM_INITDIALOG has stored the object, the dialog does nothing.
    CUPDialog* dialog = reinterpret_cast<CUPDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (dialog == nullptr) return FALSE;

    const bool handled = dialog->HandleMessage(hwnd, message, wParam, lParam);
    const INT_PTR hookResult = dialog->OnMessage(hwnd, message, wParam, lParam, handled);
    return handled ? TRUE : hookResult;
}

INT_PTR CUPDialog::OnInitDialog(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // The previous value is 0 (a fresh window); nothing to check.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!m_bAllowCancel) SendMessageA(hwnd, WM_PROGRESS_DISABLECANCEL, wParam, lParam);
    SetStatusText(hwnd, "");
    SendDlgItemMessageA(hwnd, m_nProgressId, PBM_SETPOS, 0, 0);
    SetWindowTextA(hwnd, m_szCaption);  // a failure leaves the template's title; harmless
    m_threadData.hwndDialog = hwnd;
    // The hook sees the opening before the worker thread exists.
    OnMessage(hwnd, WM_INITDIALOG, wParam, lParam, TRUE);

    m_hThread = StartProgressThread(&m_threadData, ProgressThreadProc);
    if (!m_hThread) EndModal(hwnd, PROGRESS_END_NO_THREAD);
    return TRUE;
}

bool CUPDialog::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Only the control id counts: any notification from the cancel button
        // (or a command with its id) asks for termination.
        if (static_cast<int>(LOWORD(wParam)) != m_nCancelId) return false;
        SendMessageA(hwnd, WM_PROGRESS_TERMINATE, 0, 0);
        return true;
    case WM_SYSCOMMAND:
        if (wParam != SC_CLOSE) return false;
        SendMessageA(hwnd, WM_PROGRESS_TERMINATE, 0, 0);
        return true;
    case WM_PROGRESS_DISABLECANCEL:
        SetCancelAvailable(hwnd, false);
        return true;
    case WM_PROGRESS_ENABLECANCEL:
        SetCancelAvailable(hwnd, true);
        return true;
    case WM_PROGRESS_DONE:
        EndModal(hwnd, static_cast<INT_PTR>(wParam));
        return true;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        // The dialog is part of its owner's work: the owner answers whether
        // the session may end, and ends its run when it does.
        if (m_hwndParent == nullptr) return false;
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, SendMessageA(m_hwndParent, message, wParam, lParam));
        return true;
    case WM_PROGRESS_SETPOS:
        // The bar keeps its default range, 0 to 100.
        SendDlgItemMessageA(hwnd, m_nProgressId, PBM_SETPOS, wParam, 0);
        return true;
    case WM_PROGRESS_SETTEXT:
        SetStatusText(hwnd, reinterpret_cast<const char*>(lParam));
        return true;
    case WM_PROGRESS_TERMINATE:
        RunTerminationSequence(hwnd, wParam, lParam);
        return true;
    default:
        return false;
    }
}

void CUPDialog::SetCancelAvailable(HWND hwnd, bool available) {
    HMENU systemMenu = GetSystemMenu(hwnd, FALSE);
    // The previous state that EnableMenuItem returns is of no use here.
    if (systemMenu != nullptr)
        EnableMenuItem(systemMenu, SC_CLOSE,
                       MF_BYCOMMAND | (available ? MF_ENABLED : MF_DISABLED | MF_GRAYED));
    HWND cancelButton = GetDlgItem(hwnd, m_nCancelId);
    // EnableWindow answers with the previous state, not with success.
    if (cancelButton != nullptr) EnableWindow(cancelButton, available ? TRUE : FALSE);
}

void CUPDialog::RunTerminationSequence(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // Asked again while waiting for a worker that is still inside a call: the
    // user will not wait, and nothing but ending the process is safe.
    if (m_bAwaitingWorker) LeaveProcessNow();
    m_threadData.bTerminate = 1;
    if (m_pfnLetGo) m_pfnLetGo();
    SetStatusText(hwnd, kTerminationInitiatedText);
    SendMessageA(hwnd, WM_PROGRESS_DISABLECANCEL, wParam, lParam);
    // Give the worker up to two delays to return. The user-interface thread
    // handles no messages meanwhile; a worker that is still running when the
    // dialog has ended is left to Cleanup.
    if (m_threadData.bRunning) {
        Sleep(m_dwTerminateDelay);
        if (m_threadData.bRunning) {
            SetStatusText(hwnd, kTerminationCompleteText);
            if (m_threadData.bRunning) Sleep(m_dwTerminateDelay);
        }
    }
    if (m_workerEnding == WorkerEnding::kWaitUntilItReturns && m_threadData.bRunning) {
        AwaitWorker(hwnd, wParam, lParam);  // ends the dialog once the worker has returned
        return;
    }
    EndModal(hwnd, PROGRESS_END_TERMINATED);
}

namespace {

// Mouse and keyboard input that reached the dialog's thread while it slept
// through the delays: the rest of a double-click, a bounce, the repeats of a
// held key. None of it was aimed at the cancel that is available again now.
void DiscardQueuedInput() {
    static const UINT kInputRanges[][2] = {
        {WM_KEYFIRST, WM_KEYLAST},
        {WM_MOUSEFIRST, WM_MOUSELAST},
        {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},  // the title bar's Close button
    };
    MSG msg;
    for (const auto& range : kInputRanges) {
        while (PeekMessageA(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
        }
    }
}

// A key held down: the system repeats its press with the previous-state bit
// set. Only a fresh press is a request.
bool IsKeyRepeat(const MSG& msg) {
    const bool keyPress = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN ||
                          msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    return keyPress && (msg.lParam & kPreviousKeyStateBit) != 0;
}

}  // namespace

// bRunning is cleared only after the worker has returned, so a clear flag
// means the thread is past every call of the worker's (or never made one);
// Cleanup then waits for the moment it takes to end.
//
// The wait is a message loop of its own, inside the termination request: it
// needs nothing the system may refuse (no timer), so the dialog answers,
// paints and takes the user's second cancel for as long as the worker takes.
void CUPDialog::AwaitWorker(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    DiscardQueuedInput();
    m_bAwaitingWorker = true;
    // The user's way out while the worker may never return, with the focus
    // on it again (disabling the button took the focus away).
    SendMessageA(hwnd, WM_PROGRESS_ENABLECANCEL, wParam, lParam);
    HWND cancelButton = GetDlgItem(hwnd, m_nCancelId);
    if (cancelButton != nullptr) SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(cancelButton), TRUE);

    bool quitAsked = false;
    int quitCode = 0;
    PumpUntilWorkerReturns(hwnd, &quitAsked, &quitCode);
    m_bAwaitingWorker = false;
    if (quitAsked) PostQuitMessage(quitCode);
    EndModal(hwnd, PROGRESS_END_TERMINATED);
}

void CUPDialog::PumpUntilWorkerReturns(HWND hwnd, bool* quitAsked, int* quitCode) {
    while (m_threadData.bRunning) {
        // Wakes for any message, or after a poll time to look at the flag.
        // Should the wait itself fail, a plain pause keeps the loop from
        // spinning; the messages are taken after it.
        if (MsgWaitForMultipleObjectsEx(0, nullptr, kAwaitPollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED)
            Sleep(kAwaitPollMs);
        MSG msg;
        while (m_threadData.bRunning && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Kept for the loop that owns it, once this wait is over.
                *quitAsked = true;
                *quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            if (IsKeyRepeat(msg)) continue;
            if (!IsDialogMessageA(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
}

void CUPDialog::SetStatusText(HWND hwnd, const char* text) {
    // The status is one of the program's texts (CP949): shown in UTF-16, so
    // it reads right whatever code page the system runs under.
    SetDlgItemTextW(hwnd, m_nStatusId, AfxTextToWide(text).c_str());
}
