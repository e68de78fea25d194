/*
 * Runs scripted workers under a real modal dialog and logs what its hook and status line receive,
 * for a second thread to poll and for assertions to read later. A WorkerScript travels as the user
 * parameter; its static Worker finds it there, notes the call and runs the test's body.
 * RecordingDialog logs a hook call before passing it to CUPDialog, and at WM_INITDIALOG puts its
 * own procedure on the status control. The dialog thread fills these logs while the driver thread
 * reads them, so a mutex in the object guards them and no lock is held while other code handles a
 * message.
 */
#include "tests/progress/dialog_test_support.h"

#include <commctrl.h>

#include <algorithm>

namespace progress_test {

namespace {

const char kLogProperty[] = "kel.test.status.log";
const char kOriginalProcProperty[] = "kel.test.status.proc";

// Window procedure put on the status line: notes each text it receives, then
// lets the control's own procedure handle the message.
LRESULT CALLBACK RecordingStatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Both properties are read before WM_NCDESTROY removes them, because the last line still needs
    // the original procedure for that message.
    RecordingDialog* log = static_cast<RecordingDialog*>(GetPropA(hwnd, kLogProperty));
    WNDPROC original = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kOriginalProcProperty));
    if (message == WM_SETTEXT && log != nullptr)
        log->RecordStatusText(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
    if (message == WM_NCDESTROY) {
        RemovePropA(hwnd, kLogProperty);
        RemovePropA(hwnd, kOriginalProcProperty);
        // Hand the control its own procedure back before it goes.
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcA(original, hwnd, message, wParam, lParam);
}

}  // namespace

long long MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    // The cast cuts towards zero, so 499.9 ms counts as 499; the result is negative when `to` is
    // the earlier time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Manual reset and closed at first: once opened it stays open, so a Wait that comes after Open
// returns at once.
Gate::Gate() : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
Gate::~Gate() {
    if (m_event != nullptr) CloseHandle(m_event);
}
void Gate::Open() { SetEvent(m_event); }
bool Gate::Wait(DWORD timeoutMs) const {
    return WaitForSingleObject(m_event, timeoutMs) == WAIT_OBJECT_0;
}

WorkerScript::WorkerScript(std::function<bool(ProgressThreadData*, int)> body)
    : m_body(std::move(body)) {
    // Null marks a call without a thread handle; the destructor and ThreadOfCall rely on it.
    for (auto& thread : m_threads) thread = nullptr;
}

WorkerScript::~WorkerScript() {
    // Closing a handle does not stop its thread, so the worker must be over before the script
    // goes: Worker runs m_body from it.
    for (auto& thread : m_threads)
        if (thread != nullptr) CloseHandle(thread);
}

RecordAtStart WorkerScript::StartOfCall(int call) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call < kMaxCalls ? m_starts[call] : RecordAtStart{};
}

HANDLE WorkerScript::ThreadOfCall(int call) const {
    return call < kMaxCalls ? m_threads[call].load() : nullptr;
}

bool WorkerScript::Worker(ProgressThreadData* data) {
    WorkerScript* script = static_cast<WorkerScript*>(data->pUserParam);
    // The atomic step gives each call its own index. The count rises before the record and the
    // handle are stored, so Calls() == 1 does not yet promise ThreadOfCall(0).
    const int call = script->m_calls++;
    if (call < kMaxCalls) {
        {
            std::lock_guard<std::mutex> lock(script->m_mutex);
            script->m_starts[call] = {data->hwndDialog, data->bRunning, data->bTerminate};
        }
        // GetCurrentThread is a pseudo handle; make a real one that outlives us.
        HANDLE self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                            FALSE, DUPLICATE_SAME_ACCESS))
            script->m_threads[call] = self;
    }
    return script->m_body(data, call);
}

std::function<bool(ProgressThreadData*, int)> ReturnWhenOpened(const Gate& gate, bool result) {
    // The gate is held by reference and must outlive the worker. A time-out is not told apart:
    // `result` is returned either way.
    return [&gate, result](ProgressThreadData*, int) {
        gate.Wait(10000);  // a failed test must not keep the dialog up for ever
        return result;
    };
}

std::function<bool(ProgressThreadData*, int)> ReturnOnTermination(DWORD lingerMs) {
    return [lingerMs](ProgressThreadData* data, int) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
        while (!data->bTerminate && Clock::now() < giveUp) Sleep(10);
        Sleep(lingerMs);
        return true;
    };
}

std::function<bool(ProgressThreadData*, int)> NeverReturn() {
    return [](ProgressThreadData*, int) {
        Sleep(60000);  // far beyond every wait of the dialog: it is ended from outside
        return true;
    };
}

RecordingDialog::RecordingDialog(WorkerScript& script)
    : CUPDialog(nullptr, WorkerScript::Worker, &script) {}

RecordingDialog::RecordingDialog(ProgressWorkerFn worker, void* userParam)
    : CUPDialog(nullptr, worker, userParam) {}

void RecordingDialog::UseNamedTemplate(HINSTANCE module, LPCSTR name, const char* caption) {
    m_hInstance = module;
    m_lpszTemplate = name;
    lstrcpynA(m_szCaption, caption, sizeof m_szCaption);
}

INT_PTR RecordingDialog::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                   BOOL bHandled) {
    // The status line is hooked before anything else, so texts set by onInitDialog or by the base
    // class's handling are recorded too.
    if (message == WM_INITDIALOG) {
        m_window = hwnd;
        RecordStatusLine(hwnd);
    }
    {
        // The lock ends before the callback and the base class run: they can send messages that
        // enter this method again on the same thread, and std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({message, wParam, lParam, bHandled});
    }
    if (message == WM_INITDIALOG && onInitDialog) onInitDialog(hwnd);
    return CUPDialog::OnMessage(hwnd, message, wParam, lParam, bHandled);
}

void RecordingDialog::RecordStatusLine(HWND dialog) {
    HWND status = GetDlgItem(dialog, m_nStatusId);
    if (status == nullptr) return;
    // The properties go on before the procedure is swapped, since RecordingStatusProc needs the
    // original one from its first message on.
    SetPropA(status, kLogProperty, this);
    SetPropA(status, kOriginalProcProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrA(status, GWLP_WNDPROC)));
    SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingStatusProc));
}

void RecordingDialog::RecordStatusText(const char* text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back({text, Clock::now()});
}

std::vector<HookCall> RecordingDialog::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int RecordingDialog::CountOf(UINT message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                          [message](const HookCall& c) { return c.message == message; }));
}

bool RecordingDialog::WaitForCall(const std::function<bool(const HookCall&)>& match,
                                  DWORD timeoutMs) const {
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The whole log is searched, so a call made before the wait counts too, and even a time-out of
    // 0 looks once. `match` runs under the lock and must not call this dialog's getters.
    do {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (std::any_of(m_calls.begin(), m_calls.end(), match)) return true;
        }
        Sleep(5);
    } while (Clock::now() < giveUp);
    return false;
}

std::vector<TextShown> RecordingDialog::StatusTexts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

bool RecordingDialog::StatusShowed(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_texts.begin(), m_texts.end(),
                       [&text](const TextShown& shown) { return shown.text == text; });
}

Clock::time_point RecordingDialog::WhenStatusShowed(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const TextShown& shown : m_texts)
        if (shown.text == text) return shown.at;
    // The clock's epoch means "not shown", so check StatusShowed before computing with the result.
    return Clock::time_point{};
}

RunResult RunWithDriver(CUPDialog& dialog, const std::function<void()>& drive) {
    // DoModal blocks this thread, so the driver starts first and has to wait for the window
    // itself. It must also let the dialog end, or DoModal does not return.
    std::thread driver(drive);
    const INT_PTR code = dialog.DoModal();
    // Taken before the join, so a slow driver does not make the dialog seem to end later.
    const Clock::time_point ended = Clock::now();
    driver.join();
    return {code, ended};
}

HWND WaitForDialogWindow(const char* title, DWORD timeoutMs) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        HWND window = FindWindowA("#32770", title);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(10);
    } while (Clock::now() < giveUp);
    return nullptr;
}

std::string WindowText(HWND window) {
    char text[512] = {};
    // The call blocks until the dialog's thread handles it. At most 511 characters fit; a failed
    // call leaves the zeroed buffer, hence "".
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ClassOf(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);  // empty when the window is gone
    return name;
}

int BarPosition(HWND bar) { return static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)); }

UINT CloseItemState(HWND dialog) {
    // FALSE asks for the menu as it stands; TRUE would reset it and lose the greyed state.
    HMENU systemMenu = GetSystemMenu(dialog, FALSE);
    if (systemMenu == nullptr) return static_cast<UINT>(-1);
    return GetMenuState(systemMenu, SC_CLOSE, MF_BYCOMMAND);
}

}  // namespace progress_test
