#include "framework/afx_wnd.h"

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(const char* text) const {
    // Result ignored: a title that cannot be set leaves the old one, which is
    // all the caller could do about it too.
    ::SetWindowTextA(m_hWnd, text);
}

void CWnd::SetIcon(HICON icon, BOOL bigIcon) const {
    // The result is the icon replaced, of no use here.
    ::SendMessageA(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

void CWnd::GetClientRect(RECT* rect) const {
    if (!::GetClientRect(m_hWnd, rect)) SetRectEmpty(rect);
}

HWND CWnd::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

void CWnd::GetDlgItemText(int id, CString& text) const { GetDlgItemTextString(m_hWnd, id, text); }

void CWnd::SetDlgItemText(int id, const char* text) const {
    // Result ignored: it fails only when the control does not exist.
    ::SetDlgItemTextA(m_hWnd, id, text);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
}

void CWnd::OnPaint() { Default(); }

void CWnd::Default() { m_bDefaultRequested = true; }

bool CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // A handler may send messages that come back here: each dispatch keeps
    // its own request for default handling.
    bool outerRequest = m_bDefaultRequested;
    m_bDefaultRequested = false;
    bool handled = DispatchToMap(message, HIWORD(wParam), LOWORD(wParam), result, wParam, lParam);
    bool wantsDefault = m_bDefaultRequested;
    m_bDefaultRequested = outerRequest;
    return handled && !wantsDefault;
}

void GetLBTextString(HWND comboBox, int index, CString& text) {
    LRESULT length = ::SendMessageA(comboBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR || length <= 0) {
        text.Empty();
        return;
    }
    int size = static_cast<int>(length);
    LRESULT got = ::SendMessageA(comboBox, CB_GETLBTEXT, static_cast<WPARAM>(index),
                               reinterpret_cast<LPARAM>(text.GetBuffer(size)));
    text.ReleaseBuffer(got == CB_ERR ? 0 : static_cast<int>(got));
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) { m_hDC = BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { EndPaint(m_hWnd, &m_ps); }  // always TRUE

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) const { return ::DrawIcon(m_hDC, x, y, icon); }
