#include "tests/usb/usb_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace usbtest {

namespace {

const char kWindowClass[] = "KelUsbTestProgress";
const long long kSafetyLimitUs = 60LL * 1000 * 1000;  // a run that hangs fails the test

std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\'));
}

// The process id separates test programs running at once, the counter separates scripts within one
// program. GetTempPathA ends its result with a backslash, so the format adds none.
std::string NewLogPath() {
    static int counter = 0;
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    char name[MAX_PATH + 64];
    std::snprintf(name, sizeof name, "%skel-usbloader-%lu-%d.log", folder,
                  static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    return name;
}

}  // namespace

long long NowMicroseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the remainder are scaled separately, because multiplying the full counter
    // by 1000000 could overflow. With a frequency of 10000000, a counter of 25000000 gives 2 *
    // 1000000 + 500000 = 2500000.
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

std::string TestLibraryFolder(const std::string& variant) {
    // The test programs are in <build>/bin, the library variants in
    // <build>/usbloader/<variant>: never beside a program.
    std::string bin = ExeFolder();
    return bin.substr(0, bin.find_last_of('\\')) + "\\usbloader\\" + variant;
}

// The variable belongs to the whole process: a second script replaces the first one's settings,
// and whichever is destroyed first clears it for both. Keep one alive at a time.
LoaderScript::LoaderScript(const std::string& settings) : m_logPath(NewLogPath()) {
    DeleteFileA(m_logPath.c_str());  // result ignored: usually there is none
    std::string text = "log=" + m_logPath + ";" + settings;
    SetEnvironmentVariableA("KEL_TEST_USBLOADER", text.c_str());
}

LoaderScript::~LoaderScript() {
    SetEnvironmentVariableA("KEL_TEST_USBLOADER", nullptr);
    DeleteFileA(m_logPath.c_str());
}

// Reads the log afresh on each call; a log that was never created gives an empty vector.
std::vector<LoaderCall> LoaderScript::Calls() const {
    std::vector<LoaderCall> calls;
    std::ifstream in(m_logPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LoaderCall call{};
        std::string instance;
        fields >> call.kind >> call.us >> call.thread >> call.name >> instance;
        // Read as text first, since the stream would parse the number as decimal and stop at a hex
        // letter.
        call.instance = std::strtoull(instance.c_str(), nullptr, 16);
        for (std::string detail; fields >> detail;) call.details.push_back(detail);
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> EntryOrder(const std::vector<LoaderCall>& calls) {
    std::vector<std::string> names;
    for (const LoaderCall& call : calls)
        if (call.kind == 'E') names.push_back(call.name);
    return names;
}

int CountEntries(const std::vector<LoaderCall>& calls, const std::string& name) {
    int count = 0;
    for (const LoaderCall& call : calls)
        if (call.kind == 'E' && call.name == name) ++count;
    return count;
}

// Occurrence counts from 0, and the && order lowers it on matches alone: 1 skips the first match
// and returns the second. The pointer refers into the caller's vector, which must outlive it.
const LoaderCall* FindCall(const std::vector<LoaderCall>& calls, char kind, const std::string& name,
                           int occurrence) {
    for (const LoaderCall& call : calls)
        if (call.kind == kind && call.name == name && occurrence-- == 0) return &call;
    return nullptr;
}

// Each instance has one slot in open, holding its running call or null when idle. Entries A then B
// on one instance, with no return of A between them, give "B entered while A was running"; the
// same entries on two instances are no fault.
std::string OverlapFault(const std::vector<LoaderCall>& calls) {
    // The log is in global order: on one instance every entry must be followed
    // by its own return before the next entry.
    std::vector<std::pair<unsigned long long, const LoaderCall*>> open;
    for (const LoaderCall& call : calls) {
        if (call.name == "Create") continue;  // no instance yet
        auto it = open.begin();
        while (it != open.end() && it->first != call.instance) ++it;
        if (call.kind == 'E') {
            if (it != open.end() && it->second)
                return call.name + " entered while " + it->second->name + " was running";
            if (it == open.end()) open.emplace_back(call.instance, &call);
            else it->second = &call;
        } else {
            if (it == open.end() || !it->second || it->second->name != call.name)
                return call.name + " returned without its entry";
            it->second = nullptr;
        }
    }
    for (const auto& entry : open)
        if (entry.second) return entry.second->name + " never returned";
    return "";
}

TestRunner::TestRunner() {
    // A window class is registered once per process, so later runners reuse it; a failed
    // registration is tried again by the next runner.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        registered = RegisterClassA(&windowClass) != 0;
    }
    m_window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    // Messages sent during CreateWindowExA arrive before this pointer is set, which is why
    // WindowProc handles a null runner.
    SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TestRunner::~TestRunner() {
    // Comes before DestroyWindow so that the worker is dealt with while the window it reports to
    // still exists.
    Cleanup();
    DestroyWindow(m_window);  // result ignored: the window goes with the test either way
}

LRESULT CALLBACK TestRunner::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TestRunner* runner = reinterpret_cast<TestRunner*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (runner == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
        case WM_PROGRESS_SETTEXT:
            runner->m_reports.push_back({message, 0, reinterpret_cast<const char*>(lParam), NowMicroseconds()});
            return 0;
        case WM_PROGRESS_SETPOS:
            runner->m_reports.push_back({message, wParam, "", NowMicroseconds()});
            return 0;
        case WM_PROGRESS_DONE:
            // Stored before m_done, the flag that lets Run return this code.
            runner->m_endCode = static_cast<INT_PTR>(wParam);
            runner->m_done = true;
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void TestRunner::PumpUntil(long long deadlineUs, bool (*stop)(const TestRunner&)) {
    while (!stop(*this)) {
        long long left = deadlineUs - NowMicroseconds();
        if (left <= 0) return;
        // Wakes for messages, and at least every few milliseconds for the
        // conditions that no message announces (a worker's flags).
        const long long waitMs = left / 1000 + 1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(waitMs < 10 ? waitMs : 10), QS_ALLINPUT);
        // Empties the queue, as the wait above may not wake again for messages that were already
        // there.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

// Resets the flags and end code of the previous run, but m_reports keeps growing across runs on
// one runner.
INT_PTR TestRunner::Run(ProgressWorkerFn worker, void* userParam, int cancelAfterMs) {
    m_data.hwndDialog = m_window;
    m_data.pUserParam = userParam;
    m_data.pfnWorker = worker;
    m_data.bRunning = 0;
    m_data.bTerminate = 0;
    m_done = false;
    m_endCode = 0;
    m_thread = StartProgressThread(&m_data);
    if (!m_thread) return PROGRESS_END_NO_THREAD;

    const long long start = NowMicroseconds();
    const long long limit = start + (cancelAfterMs >= 0 ? cancelAfterMs * 1000LL : kSafetyLimitUs);
    PumpUntil(limit, [](const TestRunner& r) { return r.m_done.load(); });
    if (m_done) return m_endCode;
    EXPECT_GE(cancelAfterMs, 0) << "the worker did not end within the safety limit";
    // Termination as the progress dialog asks for it.
    m_data.bTerminate = 1;
    const bool waitForWorker = m_ending == WorkerEnding::kWaitUntilItReturns;
    const long long wait = waitForWorker ? kSafetyLimitUs : 2 * 500 * 1000;
    // Messages are still dispatched here, so a worker sending to the window is not left blocked
    // while it winds down.
    PumpUntil(NowMicroseconds() + wait, [](const TestRunner& r) { return r.m_data.bRunning == 0; });
    if (waitForWorker) {
        EXPECT_EQ(m_data.bRunning, 0) << "the worker did not return within the safety limit";
    }
    return PROGRESS_END_TERMINATED;
}

void TestRunner::Cleanup() {
    ++m_cleanups;
    if (StopProgressThread(&m_data, m_thread, 500, m_ending)) m_killed = true;
}

// Takes effect for a cancellation in Run and for Cleanup, and stays set for later runs.
void TestRunner::NeverEndWorkerFromOutside(WorkerLetGoFn letGo) {
    m_ending = WorkerEnding::kWaitUntilItReturns;
    m_letGo = letGo;
}

std::vector<WPARAM> TestRunner::Percentages() const {
    std::vector<WPARAM> values;
    for (const Report& report : m_reports)
        if (report.message == WM_PROGRESS_SETPOS) values.push_back(report.percent);
    return values;
}

void TestHost::ShowOutcome(bool success, const char* text, int result, const char*) {
    const UINT style = success ? MB_OK : MB_ICONERROR;
    const bool open = m_runner != nullptr && IsWindow(m_runner->Window()) && !m_runner->Done();
    m_outcomes.push_back({text, style, result, GetCurrentThreadId(), open});
}

bool LoadVariant(CUsbLoader& usb, const std::string& variant) {
    return usb.LoadFrom((TestLibraryFolder(variant) + "\\veltrin_usbloader.dll").c_str());
}

void UnloadVariant(CUsbLoader& usb) {
    // Freed before the assignment, which overwrites the handle.
    if (usb.m_hUsbLoader) FreeLibrary(usb.m_hUsbLoader);  // result ignored: test teardown
    usb = CUsbLoader();
}

}  // namespace usbtest
