// CUPDialog: runs one worker function on a thread of its own behind a small
// modal dialog with a status line, a percentage bar and a cancel button. The
// dialog ends when the worker returns (1 for true, 2 for false), when the user
// cancels or closes it (0x10002, after a short wait for the worker; with
// NeverEndWorkerFromOutside only once the worker has returned), or at once
// when the thread cannot be started (3).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "framework/unique_handle.h"
#include "progress/init_common_controls.h"
#include "progress/progress_messages.h"
#include "download/progress_runner.h"
#include "progress/progress_thread.h"

class CUPDialog : private CInitCommonControls<ICC_PROGRESS_CLASS>, public IProgressRunner {
public:
    // Owner window (may be null), the worker, and the caller's parameter that
    // the worker finds in ProgressThreadData::pUserParam.
    CUPDialog(HWND hwndParent, ProgressWorkerFn pfnWorker, void* pUserParam);
    // Runs Cleanup: a worker still running gets one more delay, then is ended.
    virtual ~CUPDialog();

    CUPDialog(const CUPDialog&) = delete;
    CUPDialog& operator=(const CUPDialog&) = delete;

    // Hook called by the dialog procedure for every message once the dialog
    // has found its object (WM_INITDIALOG included, with bHandled TRUE). Its
    // result is returned for the messages the dialog did not handle itself.
    virtual INT_PTR OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              BOOL bHandled);

    // Shows the dialog on the calling thread until it ends and returns its
    // end code (-1 when the dialog could not be created). A WM_QUIT that
    // comes meanwhile asks for termination as the cancel button does; it is
    // posted again once the dialog has ended.
    INT_PTR DoModal();

    // The dialog's window while it is open (null before and after): the
    // owner of what the worker shows over it. Set before the worker thread
    // starts, so the worker may read it.
    HWND GetSafeHwnd() const { return m_threadData.hwndDialog; }
    // The record shared with the worker thread: what a download host
    // (progress_download_host.h) reports into.
    const ProgressThreadData* Record() const { return &m_threadData; }

    // Ends the run now as the cancel button does, from a handler called
    // while the dialog is open (the end of the session), and returns once the
    // worker has returned, the dialog answering meanwhile. A cancel already
    // waiting for its worker is waited for, never asked again.
    void EndRunAsCancelled();

    // Ends the previous run's thread for good and resets the record: waits up
    // to one delay for a thread that has not finished (also one that was
    // created but has not begun), then ends it with exit code 2; with
    // NeverEndWorkerFromOutside it waits until the thread has ended.
    void Cleanup() override;

    // After the termination sequence's delays a worker that is still running
    // keeps the dialog up: the status shows "Termination Complete ..Shutting
    // Down !!", the dialog answers, and it ends with 0x10002 once the worker
    // has returned. Cancel and Close are available again meanwhile; input
    // that arrived during the delays is thrown away and a held key's repeats
    // are ignored, so only a new press of either ends the process (the
    // worker may never return), never the rest of a double-click.
    void NeverEndWorkerFromOutside(WorkerLetGoFn letGo) override;

private:
    static INT_PTR CALLBACK ProgressDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI ProgressThreadProc(LPVOID threadData);

    INT_PTR OnInitDialog(HWND hwnd, WPARAM wParam, LPARAM lParam);
    // Answers what the dialog handles itself; true when it did.
    bool HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void SetCancelAvailable(HWND hwnd, bool available);
    void RunTerminationSequence(HWND hwnd, WPARAM wParam, LPARAM lParam);
    // After the delays, with the worker still inside a call: keeps the
    // dialog answering until the worker has returned, then ends it.
    void AwaitWorker(HWND hwnd, WPARAM wParam, LPARAM lParam);
    // Dispatches messages until the worker has returned; a WM_QUIT taken
    // meanwhile is handed back for the caller to post again.
    void PumpUntilWorkerReturns(HWND hwnd, bool* quitAsked, int* quitCode);
    void RunModalLoop(HWND hwnd);
    void EndModal(HWND hwnd, INT_PTR result);
    void SetStatusText(HWND hwnd, const char* text);

    // The fields, in their fixed order. The settings are open to subclasses;
    // every run of this system keeps the values the constructor gives them.
protected:
    HWND m_hwndParent;             // owner of the dialog (may be null)
    HINSTANCE m_hInstance;         // module holding m_lpszTemplate
    LPCSTR m_lpszTemplate;         // named template; null selects the built-in one
    int m_nStatusId;               // control id of the status text
    int m_nProgressId;             // control id of the progress bar
    int m_nCancelId;               // control id of the cancel button
    DWORD m_dwTerminateDelay;      // ms a termination waits for the worker, per wait
    bool m_bAllowCancel;           // cancelling is enabled when the dialog opens

private:
    CUniqueHandle m_hThread;       // the worker thread, from its creation until Cleanup

protected:
    char m_szCaption[256];         // title of the dialog window

private:
    ProgressThreadData m_threadData;  // the record shared with the worker thread

    WorkerEnding m_workerEnding = WorkerEnding::kEndAfterDelay;
    WorkerLetGoFn m_pfnLetGo = nullptr;  // called when termination is asked, if set
    bool m_bAwaitingWorker = false;      // terminated; the dialog waits for the worker
    bool m_bModalEnded = false;          // the modal loop ends after the current message
    INT_PTR m_nModalResult = -1;         // what DoModal returns
};
