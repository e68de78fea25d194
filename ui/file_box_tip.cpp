#include "ui/file_box_tip.h"

#include <commctrl.h>

namespace {

// Wide enough for a long path, which then wraps at its backslashes' spaces
// rather than running off the screen.
const int kTipWidthPixels = 640;
// How long the tip stays while the pointer rests (a long path takes a
// while to read).
const int kTipShowMs = 30000;

}  // namespace

CFileBoxTip::~CFileBoxTip() {
    // The dialog's window destroys its owned tooltip with it; one that is
    // still there here is destroyed now.
    if (m_hTip != nullptr && IsWindow(m_hTip)) DestroyWindow(m_hTip);
}

void CFileBoxTip::Create(HWND dialog, HWND box) {
    m_hBox = box;
    m_hTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                             reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    if (m_hTip == nullptr) return;
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    // The box itself is the tool, and the tip watches its mouse messages.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(box);
    tool.lpszText = LPSTR_TEXTCALLBACKW;  // asked each time, so always the box's text of now
    if (!SendMessageW(m_hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
        DestroyWindow(m_hTip);
        m_hTip = nullptr;
        return;
    }
    // Results are previous values, nothing to check.
    SendMessageW(m_hTip, TTM_SETMAXTIPWIDTH, 0, kTipWidthPixels);
    SendMessageW(m_hTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kTipShowMs);
}

bool CFileBoxTip::OnNotify(const NMHDR* header) {
    if (m_hTip == nullptr || header == nullptr || header->hwndFrom != m_hTip || header->code != TTN_GETDISPINFOW)
        return false;
    NMTTDISPINFOW* info = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(header));
    const int length = GetWindowTextLengthW(m_hBox);
    m_strText.assign(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int got = length > 0 ? GetWindowTextW(m_hBox, &m_strText[0], length + 1) : 0;
    m_strText.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // An empty box has nothing to show: no tip.
    info->lpszText = const_cast<wchar_t*>(m_strText.c_str());
    return true;
}
