#include "ui/main_dialog.h"

#include <cstdlib>

#include "download/failure_reasons.h"
#include "framework/afx_app.h"
#include "framework/afx_file_dialog.h"
#include "framework/afx_path.h"
#include "framework/afx_text.h"
#include "framework/afx_wnd.h"
#include "progress/progress_dialog.h"
#include "download/serial_run.h"
#include "ui/main_dialog_texts.h"
#include "serial/serial_link.h"
#include "serial/win32/serial_port_list.h"

namespace {

const char* const kSpeeds[] = {"38400", "57600", "115200"};

const char kImageFilter[] = "BIN Files(*.bin)|*.bin|ALL Files(*.*)|*.*||";
const char kImageDefaultExt[] = "*.bin";

// Posted to itself when the dialog opens with a file from the command line.
const UINT WM_KEL_OPEN_INITIAL_IMAGE = WM_APP + 1;

}  // namespace

BEGIN_MESSAGE_MAP(CkelDlg, CDialogEx)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_CBN_SELCHANGE(IDC_COMBO_PORT, &CkelDlg::OnPortSelChange)
    ON_CBN_EDITCHANGE(IDC_COMBO_PORT, &CkelDlg::OnPortEditChange)
    ON_CBN_SELCHANGE(IDC_COMBO_SPEED, &CkelDlg::OnSpeedSelChange)
    ON_BN_CLICKED(IDC_BUTTON_BROWSE, &CkelDlg::OnBrowse)
    ON_BN_CLICKED(IDOK, &CkelDlg::OnStart)
    // The base's OnCancel (CkelDlg does not override it): the dialog ends.
    ON_BN_CLICKED(IDCANCEL, &CkelDlg::OnCancel)
    ON_WM_DEVICECHANGE()
    ON_WM_TIMER()
    ON_WM_ENABLE()
    ON_WM_DROPFILES()
    ON_MESSAGE(WM_KEL_OPEN_INITIAL_IMAGE, &CkelDlg::OnOpenInitialImage)
    ON_MESSAGE(WM_QUERYENDSESSION, &CkelDlg::OnQueryEndSession)
    ON_MESSAGE(WM_ENDSESSION, &CkelDlg::OnEndSession)
    ON_MESSAGE(WM_NOTIFY, &CkelDlg::OnNotify)
    ON_MESSAGE(WM_NOTIFYFORMAT, &CkelDlg::OnNotifyFormat)
END_MESSAGE_MAP()

CkelDlg::CkelDlg(CWnd* parent) : CDialogEx(IDD, parent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDI_MAIN);
}

CkelDlg::~CkelDlg() = default;

BOOL CkelDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();  // the base only asks for the default focus

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The window is named after the executable (kel.exe shows "kel"), so a
    // renamed copy of the tool shows its own name.
    SetWindowText(AfxGetApp()->m_pszAppName);

    FillPortList();
    FillSpeedList();
    LoadUsbLoader();
    RestoreSettings();
    // The command line's file comes after the stored one: it is what the
    // user asked for right now. It goes in once the dialog is on the screen,
    // so that a box refusing it stands over the dialog. (A failed post loses
    // only the argument.)
    if (!m_strInitialImagePath.empty()) PostMessage(m_hWnd, WM_KEL_OPEN_INITIAL_IMAGE, 0, 0);
    // Files dropped from Explorer; the dialog resource stays as it is.
    DragAcceptFiles(m_hWnd, TRUE);
    m_fileTip.Create(m_hWnd, GetDlgItem(IDC_EDIT_FILE));
    return TRUE;  // focus on the first control that takes it: the start button
}

BOOL CkelDlg::PreTranslateMessage(MSG* msg) {
    if (TakeBenchKey(*msg)) return TRUE;
    // Escape would end the dialog through IDCANCEL; only Close may end it.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) msg->wParam = 0;
    return CDialogEx::PreTranslateMessage(msg);
}

bool CkelDlg::TakeBenchKey(const MSG& msg) {
    const bool ours = msg.hwnd == m_hWnd || IsChild(m_hWnd, msg.hwnd);
    if (!ours) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
        // An open list closes, as in any other program; the dialog stays.
        for (int boxId : {IDC_COMBO_PORT, IDC_COMBO_SPEED}) {
            if (SendDlgItemMessage(boxId, CB_GETDROPPEDSTATE) != 0) {
                SendDlgItemMessage(boxId, CB_SHOWDROPDOWN, FALSE);
                return true;
            }
        }
        return false;
    }
    // The labels' letters: 파일 F(ile), 포트 P(ort), 속도 S(peed). The key
    // goes as the dialog manager moves the focus (an edit's text selected);
    // its WM_SYSCHAR is taken too, so no beep follows.
    const bool altKey = msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR;
    if (!altKey || (msg.lParam & (1 << 29)) == 0) return false;
    // WM_SYSKEYDOWN has the key's code (the capital; 0x73 there is F4, not
    // a letter), WM_SYSCHAR the letter in either case.
    WPARAM key = msg.wParam;
    if (msg.message == WM_SYSCHAR && key >= 'a' && key <= 'z') key -= 'a' - 'A';
    int boxId = 0;
    switch (key) {
        case 'F': boxId = IDC_EDIT_FILE; break;
        case 'P': boxId = IDC_COMBO_PORT; break;
        case 'S': boxId = IDC_COMBO_SPEED; break;
        default: return false;
    }
    if (msg.message == WM_SYSKEYDOWN) {
        HWND box = GetDlgItem(boxId);
        if (box != nullptr) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    }
    return true;
}

void CkelDlg::ShowImagePath(const char* path) {
    SetDlgItemText(IDC_EDIT_FILE, path);
    // The caret to the end and the box scrolled to it: the file's name is
    // what tells one image from another (the tip shows the whole path).
    const LRESULT length = SendDlgItemMessage(IDC_EDIT_FILE, WM_GETTEXTLENGTH);
    SendDlgItemMessage(IDC_EDIT_FILE, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendDlgItemMessage(IDC_EDIT_FILE, EM_SCROLLCARET);
}

LRESULT CkelDlg::OnNotifyFormat(WPARAM, LPARAM) {
    // The tip asks for its text in UTF-16, whatever the dialog's own
    // kind: a path keeps every character.
    return NFR_UNICODE;
}

LRESULT CkelDlg::OnNotify(WPARAM, LPARAM header) {
    // Any other notice gets the default (nothing): the dialog has no other
    // control that sends one.
    m_fileTip.OnNotify(reinterpret_cast<const NMHDR*>(header));
    return 0;
}

void CkelDlg::AddItem(int boxId, const char* text) {
    // CB_ERR or CB_ERRSPACE (no memory for the item) leave the list without
    // it; there is nothing better to do than go on with the next one.
    SendDlgItemMessage(boxId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

template <typename Fill>
void CkelDlg::RefillBox(int boxId, Fill fill) {
    CString previous;
    GetDlgItemText(boxId, previous);
    SendDlgItemMessage(boxId, CB_RESETCONTENT);
    fill();
    // The list sorts its items, so item 0 is the first name in text order.
    // On an empty list the selection fails, and the box stays empty.
    SendDlgItemMessage(boxId, CB_SETCURSEL, 0);
    LRESULT match = SendDlgItemMessage(boxId, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(previous.GetString()));
    if (match != CB_ERR) SendDlgItemMessage(boxId, CB_SETCURSEL, static_cast<WPARAM>(match));
}

void CkelDlg::FillPortList() {
    RefillBox(IDC_COMBO_PORT, [this] {
        for (const CString& name : ListSerialPorts()) AddItem(IDC_COMBO_PORT, name);
    });
    GetDlgItemText(IDC_COMBO_PORT, g_strPort);
}

void CkelDlg::FillSpeedList() {
    RefillBox(IDC_COMBO_SPEED, [this] {
        for (const char* speed : kSpeeds) AddItem(IDC_COMBO_SPEED, speed);
    });
    CString text;
    GetDlgItemText(IDC_COMBO_SPEED, text);
    int speed = atoi(text);
    if (speed != 0) g_nBaudRate = speed;
}

void CkelDlg::LoadUsbLoader() {
    if (!Load()) return;  // no library: no "USB" item, and no message either
    AddUsbItem();
}

void CkelDlg::AddUsbItem() {
    // A port from the registry whose name begins with "USB" (in any case)
    // already stands for it.
    LRESULT usbLike = SendDlgItemMessage(IDC_COMBO_PORT, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(kUsbPortName));
    if (usbLike == CB_ERR) AddItem(IDC_COMBO_PORT, kUsbPortName);
}

void CkelDlg::OnPortSelChange() {
    LRESULT selected = SendDlgItemMessage(IDC_COMBO_PORT, CB_GETCURSEL);
    // A notice with no item selected has no item text to take: the port
    // stays what it was.
    if (selected == CB_ERR) return;
    GetLBTextString(GetDlgItem(IDC_COMBO_PORT), static_cast<int>(selected), g_strPort);
}

void CkelDlg::OnPortEditChange() { GetDlgItemText(IDC_COMBO_PORT, g_strPort); }

void CkelDlg::OnSpeedSelChange() {
    LRESULT selected = SendDlgItemMessage(IDC_COMBO_SPEED, CB_GETCURSEL);
    if (selected == CB_ERR) return;  // as for the port: nothing to take
    CString text;
    GetLBTextString(GetDlgItem(IDC_COMBO_SPEED), static_cast<int>(selected), text);
    int speed = atoi(text);
    if (speed != 0) g_nBaudRate = speed;
}

void CkelDlg::OnBrowse() {
    CFileDialog dialog(TRUE, kImageDefaultExt, nullptr, 0, kImageFilter);
    // It opens where the file in the box is: the next image usually lies
    // beside the last one. Without one, the system chooses. (Windows 7 and
    // later open the folder of the user's last choice instead when this is
    // the folder the program passed the very first time.)
    dialog.SetInitialFolder(ImageFolder());
    if (dialog.DoModal() != IDOK) return;  // cancelled: the file box keeps its text
    // From the wide path: a name outside the code page goes in by its short
    // form, or is refused with a word why.
    PutImagePath(dialog.GetPathNameW());
}

void CkelDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    // The results of the erase and the drawing are ignored: a failed paint
    // leaves the old picture, and the next WM_PAINT tries again.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    int x = (client.right - client.left - iconWidth + 1) / 2;
    int y = (client.bottom - client.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CkelDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

