// The file box's tooltip: the box's whole text, so a path longer than the
// box can be read in full by holding the pointer over it.
#pragma once

#include <windows.h>

#include <string>

class CFileBoxTip {
public:
    CFileBoxTip() = default;
    ~CFileBoxTip();
    CFileBoxTip(const CFileBoxTip&) = delete;
    CFileBoxTip& operator=(const CFileBoxTip&) = delete;

    // Creates the tooltip over `box`, a control of `dialog`. Without it (the
    // system refused) the box works the same, without a tip.
    void Create(HWND dialog, HWND box);
    // The dialog's WM_NOTIFY: true when it was the tip asking for its text
    // (the text is then filled in).
    bool OnNotify(const NMHDR* header);

private:
    HWND m_hTip = nullptr;
    HWND m_hBox = nullptr;
    std::wstring m_strText;  // what the tip shows, kept until it asks again
};
