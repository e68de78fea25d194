/*
 * Runs the system's file dialog in UTF-16 behind an ANSI settings structure. The constructor fills
 * m_ofn with pointers into the object's own strings, the caller may adjust it, and DoModal widens
 * those settings, shows the dialog and copies the outcome back. The chosen path is kept twice, as
 * UTF-16 and in an ANSI form.
 */
#include "framework/afx_file_dialog.h"

#include <cstring>

#include "framework/afx_app.h"
#include "framework/afx_path.h"
#include "framework/afx_wnd.h"

namespace {

// "Text(*.x)|*.x|All(*.*)|*.*||" -> "Text(*.x)\0*.x\0All(*.*)\0*.*\0\0".
// One more NUL is added at the end, so that a filter without the closing "||"
// is ended the same way; the string's own terminator adds nothing visible.
std::string SystemFilter(const char* filter) {
    if (filter == nullptr || *filter == '\0') return std::string();
    std::string result(filter);
    for (char& ch : result) {
        if (ch == '|') ch = '\0';
    }
    result.append(2, '\0');
    return result;
}

std::string BareExtension(const char* extension) {
    if (extension == nullptr) return std::string();
    // "*.bin" and ".bin" both become "bin"; a bare "bin" passes unchanged.
    if (extension[0] == '*' && extension[1] == '.') return extension + 2;
    if (extension[0] == '.') return extension + 1;
    return extension;
}

HWND DialogOwner(CWnd* parent) {
    if (parent != nullptr) return parent->m_hWnd;
    CWnd* main = AfxGetMainWnd();
    CWinApp* app = AfxGetApp();
    // Off the user-interface thread, or without a live main window, the dialog gets no owner.
    if (main == nullptr || app == nullptr || !app->IsUiThread() || !IsWindow(main->m_hWnd))
        return nullptr;
    // The frontmost popup, so that the dialog opens over a box already showing, not behind it.
    return GetLastActivePopup(main->m_hWnd);
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog),
      m_pParentWnd(parent),
      m_filter(SystemFilter(filter)),
      m_defaultExt(BareExtension(defaultExt)) {
    m_szFileName[0] = '\0';
    m_szFileNameW[0] = L'\0';
    // Cuts a longer name to MAX_PATH - 1 characters and always ends it with a NUL.
    if (fileName != nullptr) lstrcpynA(m_szFileName, fileName, MAX_PATH);

    ZeroMemory(&m_ofn, sizeof m_ofn);
    m_ofn.lStructSize = sizeof m_ofn;
    // m_ofn borrows this text and the extension's, so neither string may change while m_ofn points
    // at it.
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = DialogOwner(m_pParentWnd);
    // The filter's pairs keep their NULs, with the two at the end.
    std::wstring filter = ToWide(m_filter.data(), m_filter.size());
    // These strings are read from m_ofn at each run, so changes made after construction count.
    // They are locals because the system's structure only points at them, and they must last until
    // the dialog returns.
    std::wstring defaultExt = ToWide(m_ofn.lpstrDefExt);
    std::wstring title = ToWide(m_ofn.lpstrTitle);
    std::wstring initialDir = m_initialFolderW.empty() ? ToWide(m_ofn.lpstrInitialDir) : m_initialFolderW;
    std::wstring initialName = ToWide(m_ofn.lpstrFile);
    lstrcpynW(m_szFileNameW, initialName.c_str(), MAX_PATH);

    OPENFILENAMEW wide;
    ZeroMemory(&wide, sizeof wide);
    wide.lStructSize = sizeof wide;
    wide.hwndOwner = m_ofn.hwndOwner;
    wide.hInstance = m_ofn.hInstance;
    // An empty text is passed as null, which the system takes as not given.
    wide.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    wide.nFilterIndex = m_ofn.nFilterIndex;
    wide.lpstrFile = m_szFileNameW;
    wide.nMaxFile = MAX_PATH;
    wide.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    wide.lpstrTitle = title.empty() ? nullptr : title.c_str();
    wide.Flags = m_ofn.Flags;
    wide.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();

    BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&wide) : GetSaveFileNameW(&wide);
    // A failure of the dialog itself (CommDlgExtendedError) is treated as a
    // cancel: the caller keeps what it had.
    if (!chosen) return IDCANCEL;
    // Written back so that another run of this object starts on the filter the user last picked. A
    // cancel returns before this and leaves m_ofn and the ANSI name as they were.
    m_ofn.nFilterIndex = wide.nFilterIndex;
    m_ofn.Flags = wide.Flags;
    lstrcpynA(m_szFileName, AnsiPathOf(m_szFileNameW).text, MAX_PATH);
    return IDOK;
}

CString CFileDialog::GetPathName() const { return CString(m_szFileName); }
