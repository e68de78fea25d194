// The message box that tells a run's outcome, shown on the run's worker
// thread, and the way the user-interface thread takes it down when the
// session ends: the box is part of the run, so a session that ends while it
// is up must not wait for a click on 확인.
#pragma once

#include <windows.h>

#include <atomic>

class COutcomeBox {
public:
    COutcomeBox() = default;
    COutcomeBox(const COutcomeBox&) = delete;
    COutcomeBox& operator=(const COutcomeBox&) = delete;

    // Worker thread: the box over `owner` (CP949 text), until it is closed by
    // the user or by CloseForSessionEnd. Shows nothing once the session is
    // ending.
    void Show(HWND owner, const char* text, UINT style);

    // User-interface thread, at the end of the session: the box that is up,
    // or one about to be shown, goes as if 확인 were pressed, and no further
    // box is shown until Rearm.
    void CloseForSessionEnd();
    // For the next run (a session end that was not one after all).
    void Rearm() { m_bSessionEnding = false; }

private:
    static LRESULT CALLBACK CatchBoxWindow(int code, WPARAM wParam, LPARAM lParam);
    static void Dismiss(HWND box);

    // The box's window once it is made, else null. It and the flag are
    // each written by one thread and read by the other: whichever comes
    // second sees the other's write and closes the box.
    std::atomic<HWND> m_hBox{nullptr};
    std::atomic<bool> m_bSessionEnding{false};
};
