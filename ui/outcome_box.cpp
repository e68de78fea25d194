#include "ui/outcome_box.h"

#include "framework/afx_app.h"

namespace {

// The box being shown on this thread, for the creation hook; one box at a
// time per thread.
thread_local COutcomeBox* t_pShowing = nullptr;

}  // namespace

void COutcomeBox::Show(HWND owner, const char* text, UINT style) {
    if (m_bSessionEnding) return;
    // A hook on this thread alone catches the box's window as the system
    // makes it (the message box gives no handle to its caller). Without the
    // hook the box is still shown; only a session end then waits for it.
    t_pShowing = this;
    HHOOK hook = SetWindowsHookExA(WH_CBT, &COutcomeBox::CatchBoxWindow, nullptr, GetCurrentThreadId());
    AfxMessageBoxOver(owner, text, style);  // one button: what it answers says nothing
    if (hook != nullptr) UnhookWindowsHookEx(hook);  // fails only for a hook already gone
    t_pShowing = nullptr;
    m_hBox = nullptr;
}

LRESULT CALLBACK COutcomeBox::CatchBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    COutcomeBox* showing = t_pShowing;
    if (code == HCBT_CREATEWND && showing != nullptr && showing->m_hBox.load() == nullptr) {
        // The first window that is not a control is the box itself.
        const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
        if ((create->lpcs->style & WS_CHILD) == 0) {
            const HWND box = reinterpret_cast<HWND>(wParam);
            showing->m_hBox = box;
            if (showing->m_bSessionEnding) Dismiss(box);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void COutcomeBox::CloseForSessionEnd() {
    m_bSessionEnding = true;
    const HWND box = m_hBox;
    if (box != nullptr) Dismiss(box);
}

void COutcomeBox::Dismiss(HWND box) {
    // 확인 pressed: the box ends with IDOK once its loop takes the message,
    // also when it is only being made right now. A failed post (the box gone
    // already) leaves nothing to close.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}
