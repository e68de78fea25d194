// CDialog: a dialog built from a dialog resource of the application, run
// modally by DoModal. The modal loop is the framework's own: every message of
// the thread passes PreTranslateMessage first (which gives the dialog manager
// its keyboard handling through IsDialogMessage), so a derived dialog sees
// and can change keys before the dialog manager acts on them. Window messages
// and commands reach the handlers through the message maps.
//
// CDialogEx: the extended dialog of the framework; here it adds nothing to
// CDialog but its place in the class chain.
#pragma once

#include <windows.h>

#include "framework/afx_wnd.h"

class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog, runs it until EndDialog, destroys the window and
    // returns the end code; -1 when the dialog cannot be created.
    virtual INT_PTR DoModal();
    // Ends the modal run with `result` once the current message is handled.
    void EndDialog(int result);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // Called on WM_INITDIALOG, with m_hWnd set. TRUE lets the dialog manager
    // put the focus on the first control that takes it.
    virtual BOOL OnInitDialog();
    // The default commands: IDOK ends the dialog with IDOK, IDCANCEL with
    // IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the thread's messages until EndDialog; false when WM_QUIT came first.
    bool RunModalLoop();
    HWND OwnerWindow() const;

    bool m_bEndModal = false;
    INT_PTR m_nModalResult = -1;
};

class CDialogEx : public CDialog {
public:
    CDialogEx(UINT templateId, CWnd* parent = nullptr);

protected:
    DECLARE_MESSAGE_MAP()
};
