// CWnd: a window object of the framework. It does not own the window; the
// class that creates the window (CDialog) also destroys it. The helpers are
// thin: each forwards to the Win32 call of the same name on m_hWnd.
#pragma once

#include <windows.h>

#include "framework/afx_msgmap.h"
#include "framework/afx_string.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Offered the messages of the thread's message loop before they are
    // translated and dispatched; true means the message has been handled and
    // goes no further.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Messages to the window ---------------------------------------------
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(const char* text) const;
    void SetIcon(HICON icon, BOOL bigIcon) const;
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;

    // Controls of the window --------------------------------------------
    HWND GetDlgItem(int id) const;
    void GetDlgItemText(int id, CString& text) const;
    void SetDlgItemText(int id, const char* text) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    HWND m_hWnd = nullptr;

protected:
    // Default handling of WM_PAINT: the system paints (validates) the window.
    void OnPaint();
    // Asks for the system's default handling of the message being dispatched,
    // after (or instead of) what the handler did itself.
    void Default();

    // Routes one message of the window's procedure through the message maps.
    // Returns true when a handler took it and did not ask for Default().
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    bool m_bDefaultRequested = false;
};

// The text of item `index` of a combo box's list (CB_GETLBTEXT); empty when
// there is no such item.
void GetLBTextString(HWND comboBox, int index, CString& text);

// CPaintDC: the paint device context of one WM_PAINT, from BeginPaint in the
// constructor to EndPaint in the destructor.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon) const;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
    HDC m_hDC;
};
