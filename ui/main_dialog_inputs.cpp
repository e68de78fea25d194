// What reaches the main dialog from outside its own boxes: the settings of
// the last run, the machine's ports coming and going, files dropped from
// Explorer or named on the command line.
#include <windows.h>

#include <dbt.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "download/download_texts.h"
#include "framework/afx_app.h"
#include "framework/afx_path.h"
#include "serial/serial_link.h"
#include "serial/serial_port_list.h"
#include "ui/main_dialog.h"
#include "ui/main_dialog_texts.h"
#include "ui/remembered_settings.h"

namespace {

// The refresh of the port list waits this long after the last notice of a
// burst (plugging in one adapter brings several), so a burst is one re-read.
const UINT_PTR kPortRefreshTimer = 1;
const UINT kPortRefreshDelayMs = 500;

bool IsPortNotice(UINT event, DWORD_PTR data) {
    if (event == DBT_DEVNODES_CHANGED) return true;
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    return header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT;
}

// The path of file `index` of a drop, in UTF-16; empty when it cannot be read.
std::wstring DroppedPath(HDROP drop, UINT index) {
    UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) return std::wstring();
    std::wstring path(length + 1, L'\0');
    UINT got = DragQueryFileW(drop, index, &path[0], length + 1);
    path.resize(got <= length ? got : 0);
    return path;
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// --- Remembered settings ------------------------------------------------------

void CkelDlg::RestoreSettings() {
    const RememberedSettings settings = LoadRememberedSettings(*AfxGetApp());
    // The stored long name in the form the file box needs: its short path
    // for a name outside the code page. One that has no such form (the file
    // is gone, or its volume keeps no short names) or is too long for the
    // ANSI file functions is left out, without a word, as any other setting
    // that no longer makes sense.
    if (!settings.file.empty()) {
        const AnsiPath box = AnsiPathOf(settings.file.c_str());
        const bool usable = box.kind == AnsiPathKind::kFits || box.kind == AnsiPathKind::kShortForm;
        if (usable && box.text.GetLength() < MAX_PATH) SetDlgItemText(IDC_EDIT_FILE, box.text);
    }
    // A port that is no longer offered, or a speed that never was, leaves the
    // list's default in place.
    if (!settings.port.IsEmpty() && SelectExactItem(IDC_COMBO_PORT, settings.port))
        GetDlgItemText(IDC_COMBO_PORT, g_strPort);
    if (settings.speed != 0) {
        CString speed;
        speed.Format("%d", settings.speed);
        if (SelectExactItem(IDC_COMBO_SPEED, speed)) g_nBaudRate = settings.speed;
    }
}

void CkelDlg::RememberSettings() {
    RememberedSettings settings;
    // The box holds an absolute path by now (TakeImagePathForRun), maybe in
    // its short form: stored by the file's long name.
    CString file;
    GetDlgItemText(IDC_EDIT_FILE, file);
    settings.file = LongPathOf(FullPathOf(ToWide(file).c_str()).c_str());
    GetDlgItemText(IDC_COMBO_PORT, settings.port);
    CString speed;
    GetDlgItemText(IDC_COMBO_SPEED, speed);
    settings.speed = atoi(speed);
    StoreRememberedSettings(*AfxGetApp(), settings);
}

bool CkelDlg::SelectExactItem(int boxId, const char* text) {
    LRESULT match = SendDlgItemMessage(boxId, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text));
    if (match == CB_ERR) return false;
    SendDlgItemMessage(boxId, CB_SETCURSEL, static_cast<WPARAM>(match));
    return true;
}

// --- Files from outside --------------------------------------------------------

void CkelDlg::SetInitialImagePath(const std::wstring& path) { m_strInitialImagePath = FullPathOf(path.c_str()); }

void CkelDlg::PutImagePath(const wchar_t* path) {
    // Explorer and the file dialog give full paths already; a relative name
    // (a command line typed in a console) is taken against the current folder
    // now, before anything can change it.
    const std::wstring full = FullPathOf(path);
    const AnsiPath ansi = AnsiPathOf(full.c_str());
    switch (ansi.kind) {
        case AnsiPathKind::kFits:
        case AnsiPathKind::kShortForm:
            SetDlgItemText(IDC_EDIT_FILE, ansi.text);
            return;
        case AnsiPathKind::kNoShortName:
            AfxMessageBox(kTextNoShortName, MB_ICONERROR);
            return;
        case AnsiPathKind::kNotFound:
            // Only a name outside the code page gets here: it has no spelling
            // for the file box, and there is no file to take a short one from.
            AfxMessageBox(kTextFileNotFound, MB_ICONERROR);
            return;
    }
}

CString CkelDlg::TakeImagePathForRun() {
    CString typed;
    GetDlgItemText(IDC_EDIT_FILE, typed);
    const std::wstring wide = ToWide(typed);
    // Blanks name no file; made absolute they would name the current folder.
    if (wide.find_first_not_of(L' ') == std::wstring::npos) return typed;
    const std::wstring full = FullPathOf(wide.c_str());
    if (full == wide) return typed;
    const AnsiPath ansi = AnsiPathOf(full.c_str());
    // A current folder whose name the code page cannot spell, with no short
    // form to stand for it: the name stays as typed. It is still taken
    // against the same current folder for the whole run.
    if (ansi.kind != AnsiPathKind::kFits && ansi.kind != AnsiPathKind::kShortForm) return typed;
    SetDlgItemText(IDC_EDIT_FILE, ansi.text);
    return ansi.text;
}

std::wstring CkelDlg::ImageFolder() {
    CString path;
    GetDlgItemText(IDC_EDIT_FILE, path);
    if (path.IsEmpty()) return std::wstring();
    const std::wstring folder = FolderOf(FullPathOf(ToWide(path).c_str()));
    return IsFolder(folder) ? folder : std::wstring();
}

LRESULT CkelDlg::OnOpenInitialImage(WPARAM, LPARAM) {
    PutImagePath(m_strInitialImagePath.c_str());
    return 0;
}

void CkelDlg::OnDropFiles(HDROP drop) {
    // While a run (or any box) holds the dialog, its file box is not the
    // user's to change: the drop is let go of and nothing happens.
    if (!IsWindowEnabled(m_hWnd)) {
        DragFinish(drop);
        return;
    }
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    const std::wstring path = count == 1 ? DroppedPath(drop, 0) : std::wstring();
    // The drop's memory is the system's to free once the names are read,
    // whatever becomes of them.
    DragFinish(drop);
    if (count != 1 || path.empty()) {
        AfxMessageBox(kTextDropOneFile, MB_ICONERROR);
        return;
    }
    if (IsFolder(path)) {
        AfxMessageBox(kTextDropFolder, MB_ICONERROR);
        return;
    }
    PutImagePath(path.c_str());
}

// --- The port list follows the machine -------------------------------------------

BOOL CkelDlg::OnDeviceChange(UINT event, DWORD_PTR data) {
    if (IsPortNotice(event, data)) SchedulePortRefresh();
    return TRUE;  // grants any request the system asks with this message
}

void CkelDlg::SchedulePortRefresh() {
    m_bPortRefreshPending = true;
    // Setting the timer again restarts it: the refresh follows the last
    // notice of a burst. Without a timer (no resources) the refresh waits for
    // the next notice or the next time the dialog is enabled.
    SetTimer(m_hWnd, kPortRefreshTimer, kPortRefreshDelayMs, nullptr);
}

void CkelDlg::OnTimer(UINT_PTR timerId) {
    if (timerId != kPortRefreshTimer) return;
    KillTimer(m_hWnd, kPortRefreshTimer);  // fails only for a timer already gone
    // A modal window over the dialog, such as a run's progress dialog, keeps
    // the list as it is; the refresh follows when the dialog is enabled again.
    if (!m_bPortRefreshPending || !IsWindowEnabled(m_hWnd)) return;
    m_bPortRefreshPending = false;
    RefreshPortList();
}

void CkelDlg::OnEnable(BOOL enabled) {
    if (enabled && m_bPortRefreshPending) SchedulePortRefresh();
}

void CkelDlg::RefreshPortList() {
    CString previous;
    GetDlgItemText(IDC_COMBO_PORT, previous);
    // A typed name that was never in the list (a port the registry does not
    // list) is the user's own: a change of the listed ports does not touch it.
    const bool wasListed = SendDlgItemMessage(IDC_COMBO_PORT, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(previous.GetString())) != CB_ERR;
    SendDlgItemMessage(IDC_COMBO_PORT, CB_RESETCONTENT);
    for (const CString& name : ListSerialPorts()) AddItem(IDC_COMBO_PORT, name);
    if (IsLoaded()) AddUsbItem();

    if (!SelectExactItem(IDC_COMBO_PORT, previous)) {
        if (wasListed || previous.IsEmpty()) {
            // The chosen port has gone: the list's default, as at start-up.
            SendDlgItemMessage(IDC_COMBO_PORT, CB_SETCURSEL, 0);
        } else {
            SetDlgItemText(IDC_COMBO_PORT, previous);
        }
    }
    GetDlgItemText(IDC_COMBO_PORT, g_strPort);
}
