#include "framework/afx_file_dialog.h"

#include <cstring>

#include "framework/afx_app.h"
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
    if (extension[0] == '*' && extension[1] == '.') return extension + 2;
    if (extension[0] == '.') return extension + 1;
    return extension;
}

HWND DialogOwner(CWnd* parent) {
    if (parent != nullptr) return parent->m_hWnd;
    CWnd* main = AfxGetMainWnd();
    CWinApp* app = AfxGetApp();
    if (main == nullptr || app == nullptr || !app->IsUiThread() || !IsWindow(main->m_hWnd))
        return nullptr;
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
    if (fileName != nullptr) lstrcpynA(m_szFileName, fileName, MAX_PATH);

    ZeroMemory(&m_ofn, sizeof m_ofn);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = DialogOwner(m_pParentWnd);
    BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
    // A failure of the dialog itself (CommDlgExtendedError) is treated as a
    // cancel: the caller keeps what it had.
    return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_szFileName); }
