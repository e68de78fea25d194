// CFileDialog: the system's file open (or save) dialog. The filter is given
// as one text of "description|pattern" pairs separated by "|" and ended by
// "||", which the constructor turns into the system's NUL-separated form.
// The dialog is the system's explorer style (resizable), which is the newer
// dialog that comdlg32 offers to ANSI programs.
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
    // The chosen file's full path.
    CString GetPathName() const;

    OPENFILENAMEA m_ofn;

private:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    std::string m_filter;        // NUL-separated pairs, ended by two NULs
    std::string m_defaultExt;
    char m_szFileName[MAX_PATH];
};
