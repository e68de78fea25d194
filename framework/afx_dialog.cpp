#include "framework/afx_dialog.h"

#include "framework/afx_app.h"

namespace {

// Messages whose result a dialog procedure returns itself; for every other
// message the result goes into DWLP_MSGRESULT and the procedure returns TRUE.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_VKEYTOITEM:
            return true;
        default:
            return false;
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // A dialog object that goes while its window is still there takes the
    // window along, so the window never outlives the object it calls into.
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND CDialog::OwnerWindow() const { return m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr; }

INT_PTR CDialog::DoModal() {
    HWND owner = OwnerWindow();
    // While the dialog runs, its owner takes no input; it gets it back before
    // the dialog's window goes, so the activation returns to it. (The results
    // of EnableWindow and SetActiveWindow are previous states, not failures.)
    bool disabledOwner = owner != nullptr && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);

    m_bEndModal = false;
    m_nModalResult = -1;
    // A wide dialog: the template's texts (UTF-16 in the resource) are shown
    // as they are, not through the system's code page, and typed text
    // reaches the controls whole. Text set or read through the ANSI
    // functions is converted by the system's code page, as ever.
    HWND window = CreateDialogParamW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                     &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (window != nullptr) RunModalLoop();

    if (disabledOwner) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    // Its result is ignored: a window that cannot be destroyed was destroyed
    // already (WM_NCDESTROY has then cleared m_hWnd).
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return window != nullptr ? m_nModalResult : -1;
}

bool CDialog::RunModalLoop() {
    MSG msg;
    while (!m_bEndModal) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) return false;  // only with invalid arguments: nothing to wait for
        if (got == 0) {
            // WM_QUIT ends the modal run; it is posted again so that the loop
            // around this one ends too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bEndModal = true;
    // Wakes the modal loop should it be waiting for a message right now. If
    // the post fails the loop still sees the flag after the current message.
    if (m_hWnd != nullptr) PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (m_hWnd == nullptr) return FALSE;
    bool keyboard = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    bool ours = msg->hwnd == m_hWnd || IsChild(m_hWnd, msg->hwnd);
    // The dialog manager's keyboard handling: tab and arrow navigation, Enter
    // for the default button, Escape for IDCANCEL, mnemonics.
    if (keyboard && ours) return IsDialogMessageW(m_hWnd, msg);
    return FALSE;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        dialog->m_hWnd = hwnd;
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT and the like) find no object
    // yet and get the dialog manager's default handling.
    if (dialog == nullptr) return FALSE;
    return dialog->OnDialogMessage(message, wParam, lParam);
}

INT_PTR CDialog::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_NCDESTROY:
            // The window is going (also when someone else destroyed it): the
            // object lets go of it and a modal run still going ends.
            SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
            m_hWnd = nullptr;
            if (!m_bEndModal) {
                m_bEndModal = true;
                m_nModalResult = -1;
            }
            return FALSE;
        default:
            break;
    }

    LRESULT result = 0;
    bool handled = OnWndMsg(message, wParam, lParam, &result);
    // Commands that the dialog does not handle go on to the application.
    if (!handled && message == WM_COMMAND && AfxGetApp() != nullptr)
        handled = AfxGetApp()->DispatchToMap(message, HIWORD(wParam), LOWORD(wParam), &result);
    if (!handled) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
