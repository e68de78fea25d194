// CFileDialog: the system's file open (or save) dialog. The filter is given
// as one text of "description|pattern" pairs separated by "|" and ended by
// "||", which the constructor turns into the system's NUL-separated form.
// The dialog is the system's explorer style (resizable). The interface is
// ANSI (CP949) as the rest of the program, but the system's dialog runs in
// UTF-16 underneath, so a chosen name outside the code page is not lost:
// GetPathNameW has it whole, and GetPathName gives the form that the ANSI
// code can open (framework/afx_path.h).
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

#include "framework/afx_string.h"

class CWnd;

class CFileDialog {
public:
    // defaultExt: appended to a typed name that has none; a leading "*." or
    // "." is dropped, as the system wants the bare extension. fileName: the
    // initial name in the name box (null for none). flags: OFN_* flags of the
    // caller; the explorer style is added. parent: null for the application's
    // main window.
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Runs the dialog: IDOK when a file was chosen, IDCANCEL otherwise
    // (cancelled, or the dialog failed).
    virtual INT_PTR DoModal();
    // The chosen file's full path in a form the ANSI code can open: as it
    // is, or its short path when its name is outside the code page; empty
    // when it has no such form.
    CString GetPathName() const;
    // The chosen file's full path as the system gave it.
    const wchar_t* GetPathNameW() const { return m_szFileNameW; }
    // The folder the dialog opens in, in UTF-16 (so any name is kept whole);
    // it takes the place of m_ofn.lpstrInitialDir. Empty: that one, or none.
    void SetInitialFolder(const std::wstring& folder) { m_initialFolderW = folder; }

    // The caller's settings, in ANSI; DoModal hands them to the system's
    // UTF-16 dialog, and puts the chosen path (GetPathName) and filter back.
    OPENFILENAMEA m_ofn;

private:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    std::string m_filter;        // NUL-separated pairs, ended by two NULs
    std::string m_defaultExt;
    std::wstring m_initialFolderW;
    char m_szFileName[MAX_PATH];
    wchar_t m_szFileNameW[MAX_PATH];
};
