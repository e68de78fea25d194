// What reaches the main dialog from outside its own boxes: the settings of
// the last run, the machine's ports coming and going, files dropped from
// Explorer or named on the command line.
#include <windows.h>

#include <dbt.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdlib>
#include <string>

#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "framework/afx_app.h"
#include "framework/afx_path.h"
#include "framework/afx_text.h"
#include "framework/afx_wnd.h"
#include "serial/serial_link.h"
#include "serial/win32/serial_port_list.h"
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

// A file that is there but has no spelling the ANSI run can open: says
// why (the same words wherever the path came from). False for any other kind.
bool RefusedWithoutAnsiForm(AnsiPathKind kind) {
    if (kind == AnsiPathKind::kNoShortName) {
        AfxMessageBox(kTextNoShortName, MB_ICONERROR);
        return true;
    }
    if (kind == AnsiPathKind::kTooLong) {
        AfxMessageBox(kTextPathTooLong, MB_ICONERROR);
        return true;
    }
    return false;
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why the file at `path` (which is there) cannot be an image, in kelcli's
// words; null when it may be.
const char* ImageRefusal(const std::wstring& path) {
    if (IsFolder(path)) return kReasonImageIsFolder;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file whose size cannot be read is left to the run, which says why
    // it cannot read it.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return nullptr;
    if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) return kReasonImageIsEmpty;
    return nullptr;
}

// The first line of that refusal, naming the file as kelcli does.
std::string ImageRefusedLine(const char* path) {
    return std::string(kTextImageRefused) + ": " + AfxTextFromSystem(path).GetString();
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
        // A folder (stored by an earlier kel) is no file to offer.
        const bool usable = (box.kind == AnsiPathKind::kFits || box.kind == AnsiPathKind::kShortForm) &&
                            !IsFolder(settings.file);
        if (usable && box.text.GetLength() < MAX_PATH) ShowImagePath(box.text);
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

void CkelDlg::RememberSettings(const std::wstring& file) {
    RememberedSettings settings;
    // The run's file as the start command took it from the box (absolute,
    // in UTF-16): stored by its long name, never by a short one.
    settings.file = LongPathOf(file.c_str());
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
    if (RefusedWithoutAnsiForm(ansi.kind)) return;
    if (ansi.kind == AnsiPathKind::kNotFound) {
        // Only a name outside the code page, or too long, gets here: it has
        // no spelling for the file box, and there is no file to take a short
        // one from.
        AfxMessageBox(kTextFileNotFound, MB_ICONERROR);
        return;
    }
    ShowImagePath(ansi.text);
}

std::wstring CkelDlg::FileBoxText() {
    HWND box = ::GetDlgItem(m_hWnd, IDC_EDIT_FILE);
    if (box == nullptr) return std::wstring();
    const int length = GetWindowTextLengthW(box);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(box, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

bool CkelDlg::TakeImagePathForRun() {
    // In UTF-16, as the box holds it: read through the code page, a name
    // typed or pasted with a character outside it would come back as a
    // best-fit look-alike (café.bin as cafe.bin), which may be another file.
    const std::wstring typed = FileBoxText();
    // Blanks name no file; made absolute they would name the current folder.
    if (typed.find_first_not_of(L' ') == std::wstring::npos) {
        AfxMessageBox(WithReason(kTextFileNotFound, DescribeFileNotFound("").c_str()).c_str(), MB_ICONERROR);
        return false;
    }
    const std::wstring full = FullPathOf(typed.c_str());
    const AnsiPath ansi = AnsiPathOf(full.c_str());
    if (RefusedWithoutAnsiForm(ansi.kind)) return false;
    // The existence check on the form that is opened. A path with no such
    // form is said as the code page spells it (a missing character as its
    // default one).
    if (ansi.kind == AnsiPathKind::kNotFound || !PathFileExistsA(ansi.text)) {
        // The path in the box's words: CP949, whatever the system's code page.
        const std::wstring shown = ansi.kind == AnsiPathKind::kNotFound ? full : ToWide(ansi.text);
        const std::string where = DescribeFileNotFoundAt(AfxTextFromWide(shown.c_str()).GetString());
        AfxMessageBox(WithReason(kTextFileNotFound, where.c_str()).c_str(), MB_ICONERROR);
        return false;
    }
    // The box shows what is sent: the full path, in its short form where the
    // long one cannot be opened.
    if (ToWide(ansi.text) != typed) ShowImagePath(ansi.text);
    // A folder, or a file with nothing in it, can never make a run: said now,
    // before any port is opened, and not remembered for the next start.
    const char* refusal = ImageRefusal(full);
    if (refusal != nullptr) {
        AfxMessageBox(WithReason(ImageRefusedLine(ansi.text).c_str(), refusal).c_str(), MB_ICONERROR);
        return false;
    }
    m_strRunImageFile = full;
    m_strRunImagePath = ansi.text;
    return true;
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
    // The box's text and caret as the user left them: a port chosen from the
    // list, or a name being typed.
    CString previous;
    GetDlgItemText(IDC_COMBO_PORT, previous);
    const LRESULT caret = SendDlgItemMessage(IDC_COMBO_PORT, CB_GETEDITSEL);
    SendDlgItemMessage(IDC_COMBO_PORT, CB_RESETCONTENT);
    for (const CString& name : ListSerialPorts()) AddItem(IDC_COMBO_PORT, name);
    if (IsLoaded()) AddUsbItem();

    if (previous.IsEmpty()) {
        // Nothing chosen yet: the list's default, as at start-up.
        SendDlgItemMessage(IDC_COMBO_PORT, CB_SETCURSEL, 0);
    } else {
        // The choice is the user's and stays: a port whose device is away
        // keeps its name in the box (start then says it is not there) and is
        // selected again when it comes back; it never moves to another port.
        if (!SelectItemNamed(IDC_COMBO_PORT, previous)) SetDlgItemText(IDC_COMBO_PORT, previous);
        // Neither the text nor the caret of a name being typed moves.
        SendDlgItemMessage(IDC_COMBO_PORT, CB_SETEDITSEL, 0, MAKELPARAM(LOWORD(caret), HIWORD(caret)));
    }
    GetDlgItemText(IDC_COMBO_PORT, g_strPort);
}

bool CkelDlg::SelectItemNamed(int boxId, const CString& text) {
    const LRESULT match = SendDlgItemMessage(boxId, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(text.GetString()));
    if (match == CB_ERR) return false;
    // The search ignores case; the box's text must not change, so only the
    // item of exactly this spelling is taken.
    CString item;
    GetLBTextString(GetDlgItem(boxId), static_cast<int>(match), item);
    if (item != text.GetString()) return false;
    SendDlgItemMessage(boxId, CB_SETCURSEL, static_cast<WPARAM>(match));
    return true;
}
