// The progress dialog, shown for real under Wine: a second thread of the test
// finds, reads and presses it while the test's main thread runs it modally.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "progress/progress_dialog.h"
#include "progress/progress_thread.h"
#include "tests/progress/dialog_test_support.h"
#include "tests/progress/named_template.h"

namespace pt = progress_test;

namespace {

// Texts are compared whole, and the window is looked up by this caption, so each dot and space
// counts.
const char kCaption[] = "Please Wait..";
const char kInitiated[] = "Termination Initiated..";
const char kComplete[] = "Termination Complete ..Shutting Down !!";
const INT_PTR kEndTerminated = 0x10002;
const int kCancelId = 2, kBarId = 1018, kStatusId = 1026;
// One termination delay is 500 ms; the floors leave room for timer rounding.
const long long kOneDelayFloorMs = 480;
const long long kTwoDelaysFloorMs = 980;
// A disabled Close item must have both bits set and an available one neither, so the tests mask
// with this before comparing.
const UINT kGreyedAndDisabled = MF_GRAYED | MF_DISABLED;

// Holds the failure switch for its own lifetime. The destructor turns it off even when an ASSERT
// leaves the test early; otherwise later tests in the same process would get no worker thread.
class ThreadCreationFails {
public:
    ThreadCreationFails() { SetProgressThreadCreationFails(true); }
    ~ThreadCreationFails() { SetProgressThreadCreationFails(false); }
};

// The dialog is up and its worker has begun (so bRunning is set).
HWND WaitUntilRunning(const pt::WorkerScript& script, int calls = 1, const char* title = kCaption) {
    HWND window = pt::WaitForDialogWindow(title);
    // Up to 1000 rounds of 5 ms, about 5 seconds on top of the wait for the window. `calls` is the
    // script's total over all runs, so a second run has to ask for 2. Null comes back when either
    // the window or the worker call is missing.
    for (int i = 0; window != nullptr && script.Calls() < calls && i < 1000; ++i) Sleep(5);
    return script.Calls() >= calls ? window : nullptr;
}

DWORD ExitCodeOf(HANDLE thread) {
    // Stands for "no exit code": it differs from the values the tests expect, which are 0, 2 and
    // STILL_ACTIVE, so a missing handle cannot pass for a finished thread.
    DWORD code = 0xDEADBEEF;
    if (thread == nullptr || !GetExitCodeThread(thread, &code)) return 0xDEADBEEF;
    return code;
}

bool SawCall(const pt::RecordingDialog& dialog, UINT message, WPARAM wParam, BOOL handled) {
    for (const pt::HookCall& call : dialog.Calls())
        if (call.message == message && call.wParam == wParam && call.handled == handled) return true;
    return false;
}

// What the driver thread reads, kept for the main thread to check after the run. A failed ASSERT
// inside the driver would leave only the lambda, before it opens the gate. The -1 defaults differ
// from the expected bar position and menu state, so a look that never happened does not pass.
struct FirstLook {
    HWND window = nullptr;
    std::string title, windowClass, status, statusClass, button, barClass;
    int bar = -1;
    BOOL buttonEnabled = FALSE;
    UINT closeState = static_cast<UINT>(-1);
};

// Needs a dialog whose thread is taking messages, since the texts and the bar position are fetched
// by sent messages. The callers keep the worker waiting at a gate meanwhile, so the run cannot end
// halfway through the look.
FirstLook LookAt(HWND window) {
    FirstLook look;
    look.window = window;
    if (window == nullptr) return look;
    look.title = pt::WindowText(window);
    look.windowClass = pt::ClassOf(window);
    look.status = pt::WindowText(GetDlgItem(window, kStatusId));
    look.statusClass = pt::ClassOf(GetDlgItem(window, kStatusId));
    look.button = pt::WindowText(GetDlgItem(window, kCancelId));
    look.buttonEnabled = IsWindowEnabled(GetDlgItem(window, kCancelId));
    look.barClass = pt::ClassOf(GetDlgItem(window, kBarId));
    look.bar = pt::BarPosition(GetDlgItem(window, kBarId));
    look.closeState = pt::CloseItemState(window);
    return look;
}

TEST(ProgressDialog, FirstLookIsEmptyStatusBarAtZeroAndTheCaption) {
    pt::Gate release;
    pt::WorkerScript script(pt::ReturnWhenOpened(release, true));
    pt::RecordingDialog dialog(script);
    FirstLook look;
    // The gate keeps the worker, and with it the dialog, in place until the look is complete. It
    // is opened even when no window was found; otherwise the worker would sit out its 10 second
    // limit.
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        look = LookAt(WaitUntilRunning(script));
        release.Open();
    });

    EXPECT_EQ(run.code, 1);
    ASSERT_NE(look.window, nullptr) << "no progress dialog appeared";
    EXPECT_EQ(look.title, "Please Wait..");
    EXPECT_EQ(look.windowClass, "#32770");
    EXPECT_EQ(look.status, "");  // the template's "Static" is gone
    EXPECT_EQ(look.statusClass, "Static");
    EXPECT_EQ(look.bar, 0);
    // BarPosition also gives 0 when there is no bar to ask, so the class name is what shows that
    // the 0 above came from a real progress bar.
    EXPECT_EQ(look.barClass, "msctls_progress32");
    EXPECT_EQ(look.button, "&Cancel");
    EXPECT_TRUE(look.buttonEnabled);
    ASSERT_NE(look.closeState, static_cast<UINT>(-1));
    EXPECT_EQ(look.closeState & kGreyedAndDisabled, 0u);

    // The worker got the record of this very window, marked running.
    const pt::RecordAtStart start = script.StartOfCall(0);
    EXPECT_EQ(start.hwndDialog, look.window);
    EXPECT_EQ(start.bRunning, 1);
    EXPECT_EQ(start.bTerminate, 0);
    // The hook saw the opening as handled, with the object as its parameter.
    EXPECT_EQ(dialog.CountOf(WM_INITDIALOG), 1);
    for (const pt::HookCall& call : dialog.Calls()) {
        if (call.message != WM_INITDIALOG) continue;
        EXPECT_EQ(call.handled, TRUE);
        // The cast to the base comes before the conversion to a number, because the value compared
        // is the address of the CUPDialog part, which need not equal that of the derived object.
        EXPECT_EQ(call.lParam, reinterpret_cast<LPARAM>(static_cast<CUPDialog*>(&dialog)));
    }
}

TEST(ProgressDialog, WorkerReportsReachTheStatusLineAndTheBar) {
    struct Step {
        const char* text;
        int percent;
    };
    // The first two steps share a text while the percentage goes from 0 to 37, so the bar has to
    // follow its own report and not a change of text.
    const std::vector<Step> steps = {{"다운로드", 0}, {"다운로드", 37}, {"거의 끝", 100}};
    // Two gates for each step make a handshake: the worker opens `reported` after both reports and
    // waits on `read`, which the driver opens once it has read the controls. No step can overwrite
    // the one before it unread. A Gate cannot be copied or moved, hence the pointers.
    std::vector<std::unique_ptr<pt::Gate>> reported, read;
    for (size_t i = 0; i < steps.size(); ++i) {
        reported.push_back(std::make_unique<pt::Gate>());
        read.push_back(std::make_unique<pt::Gate>());
    }
    pt::WorkerScript script([&](ProgressThreadData* data, int) {
        for (size_t i = 0; i < steps.size(); ++i) {
            ReportProgressText(data, steps[i].text);
            ReportProgressPos(data, steps[i].percent);
            reported[i]->Open();
            read[i]->Wait(10000);
        }
        return true;
    });
    pt::RecordingDialog dialog(script);
    std::vector<std::string> texts;
    std::vector<int> positions;
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        HWND window = WaitUntilRunning(script);
        for (size_t i = 0; i < steps.size(); ++i) {
            if (window != nullptr && reported[i]->Wait(10000)) {
                texts.push_back(pt::WindowText(GetDlgItem(window, kStatusId)));
                positions.push_back(pt::BarPosition(GetDlgItem(window, kBarId)));
            }
            // Opened even when nothing was read, so that a missing window costs the worker no 10
            // second wait at each step.
            read[i]->Open();
        }
    });

    EXPECT_EQ(run.code, 1);
    // Must hold before the loop below indexes `texts` and `positions`, which stay shorter when a
    // step was missed.
    ASSERT_EQ(texts.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(texts[i], steps[i].text) << "step " << i;
        EXPECT_EQ(positions[i], steps[i].percent) << "step " << i;
    }
}

// One way for a run to end without cancelling. For example, WorkerFails returns false, so DoModal
// gives 2 after one worker call and one done message with 2 as its wParam. NoThread gives 3 with
// neither call nor message, and its workerResult plays no part.
struct EndCase {
    const char* name;
    bool workerResult;
    bool threadCreationFails;
    INT_PTR code;
    int workerCalls;
    int doneMessages;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its reports
// instead of the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ProgressDialogEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgressDialogEnd, EndsWithTheCodeOfHowTheRunWent) {
    const EndCase& c = GetParam();
    // Declared at test scope, so thread creation keeps failing throughout DoModal and Cleanup and
    // works again when the test returns.
    std::unique_ptr<ThreadCreationFails> failing;
    if (c.threadCreationFails) failing = std::make_unique<ThreadCreationFails>();
    pt::WorkerScript script([&c](ProgressThreadData*, int) { return c.workerResult; });
    pt::RecordingDialog dialog(script);

    // No driver thread is needed: the worker body returns at once, so the dialog ends by itself.
    const INT_PTR code = dialog.DoModal();
    dialog.Cleanup();  // the thread is gone after this, so the counts are final

    EXPECT_EQ(code, c.code);
    EXPECT_EQ(script.Calls(), c.workerCalls);
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_DONE), c.doneMessages);
    if (c.doneMessages == 1) {
        EXPECT_TRUE(SawCall(dialog, WM_PROGRESS_DONE, static_cast<WPARAM>(c.code), TRUE));
    }
    EXPECT_EQ(dialog.CountOf(WM_INITDIALOG), 1);
    EXPECT_FALSE(dialog.StatusShowed(kInitiated));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ProgressDialogEnd,
    ::testing::Values(EndCase{"WorkerSucceeds", true, false, 1, 1, 1},
                      EndCase{"WorkerFails", false, false, 2, 1, 1},
                      EndCase{"NoThread", true, true, 3, 0, 0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// How the user (or a command with the cancel button's id) asks to stop.
struct Trigger {
    const char* name;
    bool clickButton;   // BM_CLICK on the button; otherwise post to the dialog
    UINT message;       // the message posted to the dialog
    WPARAM wParam;
    UINT hookMessage;   // what the hook then sees as handled
    WPARAM hookWParam;
};

// BM_CLICK makes the button send WM_COMMAND with its id and BN_CLICKED, which is 0, so the first
// row expects wParam 2. The last row's wParam is 0x12340002: only the low word names the button,
// and a different notification code must still cancel.
const Trigger kTriggers[] = {
    {"CancelButton", true, 0, 0, WM_COMMAND, MAKEWPARAM(kCancelId, BN_CLICKED)},
    {"CloseCommand", false, WM_SYSCOMMAND, SC_CLOSE, WM_SYSCOMMAND, SC_CLOSE},
    {"CancelIdWithNotification", false, WM_COMMAND, MAKEWPARAM(kCancelId, 0x1234), WM_COMMAND,
     MAKEWPARAM(kCancelId, 0x1234)},
};

void PrintTo(const Trigger& trigger, std::ostream* os) { *os << trigger.name; }

// Posts instead of sending, so the driver goes on at once. A sent message would hold it until the
// handler returned, and the state during the termination could not be read.
void Pull(HWND window, const Trigger& trigger) {
    if (trigger.clickButton)
        PostMessageA(GetDlgItem(window, kCancelId), BM_CLICK, 0, 0);
    else
        PostMessageA(window, trigger.message, trigger.wParam, 0);
}

enum class WorkerKind { ReturnsWithinDelay, NeverReturns };

void PrintTo(WorkerKind kind, std::ostream* os) {
    *os << (kind == WorkerKind::NeverReturns ? "worker never returns" : "worker returns");
}

// The defaults are the opposite of what the test expects, so a driver that returned early, without
// a window, cannot pass.
struct DuringTermination {
    bool disableSeen = false;
    BOOL buttonEnabled = TRUE;
    UINT closeState = static_cast<UINT>(-1);
};

class ProgressDialogTermination
    : public ::testing::TestWithParam<std::tuple<Trigger, WorkerKind>> {};

TEST_P(ProgressDialogTermination, FollowsTheTerminationSequence) {
    const Trigger& trigger = std::get<0>(GetParam());
    const WorkerKind kind = std::get<1>(GetParam());
    // 200 ms lies inside the first delay of 500 ms: the worker is still running when the
    // termination begins and has returned when that delay is over.
    pt::WorkerScript script(kind == WorkerKind::NeverReturns ? pt::NeverReturn()
                                                             : pt::ReturnOnTermination(200));
    // On the heap, so that the test can destroy the dialog at a chosen moment and then look at the
    // thread. The script is declared first and outlives it, as the worker still uses it.
    auto dialog = std::make_unique<pt::RecordingDialog>(script);
    DuringTermination during;
    const pt::RunResult run = pt::RunWithDriver(*dialog, [&] {
        HWND window = WaitUntilRunning(script);
        if (window == nullptr) return;
        Pull(window, trigger);
        // Read while the dialog waits for the worker (its thread handles no
        // messages then, so only calls that need no answer from it).
        during.disableSeen = dialog->WaitForCall(
            [](const pt::HookCall& c) { return c.message == WM_PROGRESS_DISABLECANCEL; }, 5000);
        during.buttonEnabled = IsWindowEnabled(GetDlgItem(window, kCancelId));
        during.closeState = pt::CloseItemState(window);
    });

    EXPECT_EQ(run.code, kEndTerminated);
    EXPECT_TRUE(SawCall(*dialog, trigger.hookMessage, trigger.hookWParam, TRUE));
    ASSERT_TRUE(dialog->StatusShowed(kInitiated));
    ASSERT_TRUE(during.disableSeen);
    EXPECT_FALSE(during.buttonEnabled);
    ASSERT_NE(during.closeState, static_cast<UINT>(-1));
    EXPECT_EQ(during.closeState & kGreyedAndDisabled, kGreyedAndDisabled);
    EXPECT_EQ(dialog->CountOf(WM_PROGRESS_TERMINATE), 1);
    // Even a worker that returns within the delay must not produce a done message, since the run's
    // end code is that of the termination.
    EXPECT_EQ(dialog->CountOf(WM_PROGRESS_DONE), 0);

    const pt::Clock::time_point initiated = dialog->WhenStatusShowed(kInitiated);
    // Attached to any failure below, so that a missed time limit comes with the moments at which
    // the status texts were shown.
    std::string timeline;
    for (const pt::TextShown& shown : dialog->StatusTexts())
        timeline += "'" + shown.text + "' " +
                    std::to_string(pt::MillisecondsBetween(shown.at, run.ended)) + " ms before the end; ";
    SCOPED_TRACE(timeline);
    // Valid only because kInitiated was asserted above; for a text never shown, the start would be
    // the clock's epoch and the span meaningless.
    const long long toEnd = pt::MillisecondsBetween(initiated, run.ended);
    // Owned by the script and not by the dialog, so it can still be queried after dialog.reset().
    HANDLE thread = script.ThreadOfCall(0);
    ASSERT_NE(thread, nullptr);
    if (kind == WorkerKind::ReturnsWithinDelay) {
        // One delay, and the worker had stopped by then.
        EXPECT_FALSE(dialog->StatusShowed(kComplete));
        EXPECT_GE(toEnd, kOneDelayFloorMs);
        EXPECT_LT(toEnd, 5000);
        // Destroying the dialog comes first, so the thread is over when its exit code is read.
        // Here 0 shows a normal return; a thread ended from outside gives 2, as the other branch
        // expects.
        dialog.reset();
        EXPECT_EQ(ExitCodeOf(thread), 0u) << "the worker returned on its own";
    } else {
        // Two delays with the second text between them; the worker outlives
        // the dialog and is ended when the object goes, one delay later.
        ASSERT_TRUE(dialog->StatusShowed(kComplete));
        EXPECT_GE(pt::MillisecondsBetween(initiated, dialog->WhenStatusShowed(kComplete)),
                  kOneDelayFloorMs);
        EXPECT_GE(toEnd, kTwoDelaysFloorMs);
        EXPECT_LT(toEnd, 6000);
        // Read before the reset: DoModal has returned, yet the thread must still be running.
        EXPECT_EQ(ExitCodeOf(thread), static_cast<DWORD>(STILL_ACTIVE));
        const pt::Clock::time_point destroying = pt::Clock::now();
        dialog.reset();
        const long long destruction = pt::MillisecondsBetween(destroying, pt::Clock::now());
        EXPECT_GE(destruction, kOneDelayFloorMs);
        EXPECT_LT(destruction, 5000);
        // A time-out of 0 only asks and does not wait, so the destructor itself must have seen the
        // thread end.
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the worker thread is gone";
        EXPECT_EQ(ExitCodeOf(thread), 2u);
    }
}

// Three triggers times two worker kinds make six tests, with names such as
// CloseCommand_WorkerNeverReturns. Test names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    TriggersAndWorkers, ProgressDialogTermination,
    ::testing::Combine(::testing::ValuesIn(kTriggers),
                       ::testing::Values(WorkerKind::ReturnsWithinDelay, WorkerKind::NeverReturns)),
    [](const ::testing::TestParamInfo<std::tuple<Trigger, WorkerKind>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == WorkerKind::NeverReturns ? "_WorkerNeverReturns"
                                                                    : "_WorkerReturns");
    });

// With the worker never ended from outside, a worker still running after the
// delays keeps the dialog up with the last termination text, answering, with
// cancel and Close available again, until it returns; then the dialog ends
// with the terminated code and the thread ends by itself.
std::atomic<int> g_letGoCalls{0};
void CountLetGo() { ++g_letGoCalls; }

TEST(ProgressDialog, NeverEndingTheWorkerWaitsForItWithTheDialogAnswering) {
    const DWORD lingerMs = 2500;  // well beyond the two delays of 500 ms
    // The two delays take about 1000 ms of the 2500, which leaves the driver some 1500 ms to find
    // the dialog waiting and to read its state.
    pt::WorkerScript script(pt::ReturnOnTermination(lingerMs));
    auto dialog = std::make_unique<pt::RecordingDialog>(script);
    dialog->NeverEndWorkerFromOutside(CountLetGo);
    // The counter is global and keeps its value between tests, so it is cleared before the run.
    g_letGoCalls = 0;
    struct Waiting {
        bool seen = false;
        bool answered = false;
        BOOL buttonEnabled = FALSE;
        UINT closeState = static_cast<UINT>(-1);
        DWORD threadState = 0;
        int letGoCalls = 0;
    } waiting;
    const pt::RunResult run = pt::RunWithDriver(*dialog, [&] {
        HWND window = WaitUntilRunning(script);
        if (window == nullptr) return;
        Pull(window, kTriggers[0]);
        HWND button = GetDlgItem(window, kCancelId);
        // The button comes back only once the delays are over.
        const pt::Clock::time_point giveUp = pt::Clock::now() + std::chrono::seconds(10);
        // Both conditions are needed. The button is also enabled before the click is handled, so
        // that alone proves nothing; and once kComplete has been shown it stays in the log, so the
        // text alone does not tell that the button is back.
        while (!dialog->StatusShowed(kComplete) || !IsWindowEnabled(button)) {
            if (pt::Clock::now() > giveUp) return;
            Sleep(10);
        }
        waiting.seen = true;
        DWORD_PTR result = 0;
        // WM_NULL does nothing, so a non-zero result means just that the dialog's thread is taking
        // messages. The 2 second limit keeps a blocked dialog from holding the driver as well.
        waiting.answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
        waiting.buttonEnabled = IsWindowEnabled(button);
        waiting.closeState = pt::CloseItemState(window);
        // Read in the same pass as the button and the menu, to show that cancelling came back
        // while the worker was still running and not because it had ended.
        waiting.threadState = ExitCodeOf(script.ThreadOfCall(0));
        waiting.letGoCalls = g_letGoCalls;
    });

    EXPECT_EQ(run.code, kEndTerminated);
    ASSERT_TRUE(waiting.seen) << "the dialog did not wait with cancel available again";
    EXPECT_TRUE(waiting.answered);
    EXPECT_TRUE(waiting.buttonEnabled);
    EXPECT_EQ(waiting.closeState & kGreyedAndDisabled, 0u);
    EXPECT_EQ(waiting.threadState, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(waiting.letGoCalls, 1) << "asked to let go once, when the termination began";
    // It ended only once the worker had returned.
    const long long toEnd = pt::MillisecondsBetween(dialog->WhenStatusShowed(kInitiated), run.ended);
    // Allows 20 ms for timer rounding, so the floor is 2480 ms. A dialog that closed after its two
    // delays would end near 1000 ms and fail here.
    EXPECT_GE(toEnd, static_cast<long long>(lingerMs) - 20);
    EXPECT_EQ(dialog->CountOf(WM_PROGRESS_DONE), 0);
    HANDLE thread = script.ThreadOfCall(0);
    dialog.reset();
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(thread), 0u) << "the worker returned on its own";
}

// Commands that are not a cancel go to the hook unhandled and then to the
// platform's default handling; the run goes on.
struct OtherCommand {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool minimizes;  // the default handling shows: the dialog is minimized
};

void PrintTo(const OtherCommand& command, std::ostream* os) { *os << command.name; }

class ProgressDialogOtherCommand : public ::testing::TestWithParam<OtherCommand> {};

TEST_P(ProgressDialogOtherCommand, ReachesTheHookUnhandled) {
    const OtherCommand& command = GetParam();
    pt::Gate release;
    pt::WorkerScript script(pt::ReturnWhenOpened(release, true));
    pt::RecordingDialog dialog(script);
    bool hookSaw = false, iconic = false;
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        HWND window = WaitUntilRunning(script);
        if (window != nullptr) {
            PostMessageA(window, command.message, command.wParam, 0);
            hookSaw = dialog.WaitForCall(
                [&](const pt::HookCall& c) {
                    return c.message == command.message && c.wParam == command.wParam;
                },
                5000);
            // The hook logs the command before the default handling minimizes the window, so the
            // state is polled, for 400 rounds of 5 ms or about 2 seconds. For the other commands
            // the loop is skipped and `iconic` stays false, which is what they expect.
            for (int i = 0; command.minimizes && !iconic && i < 400; ++i, Sleep(5))
                iconic = IsIconic(window) != FALSE;
        }
        release.Open();
    });

    EXPECT_EQ(run.code, 1);
    ASSERT_TRUE(hookSaw);
    EXPECT_TRUE(SawCall(dialog, command.message, command.wParam, FALSE));
    EXPECT_EQ(iconic, command.minimizes);
    EXPECT_FALSE(dialog.StatusShowed(kInitiated));
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_TERMINATE), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgressDialogOtherCommand,
    ::testing::Values(OtherCommand{"OkCommand", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), false},
                      OtherCommand{"BarIdCommand", WM_COMMAND, MAKEWPARAM(kBarId, 0), false},
                      OtherCommand{"MinimizeSystemCommand", WM_SYSCOMMAND, SC_MINIMIZE, true}),
    [](const ::testing::TestParamInfo<OtherCommand>& info) { return std::string(info.param.name); });

TEST(ProgressDialog, ThreadThatBeginsAfterTerminationNeverCallsTheWorker) {
    pt::WorkerScript script([](ProgressThreadData*, int) { return true; });
    pt::RecordingDialog dialog(script);
    // Termination asked at the opening, before the worker thread is created.
    dialog.onInitDialog = [](HWND hwnd) { SendMessageA(hwnd, WM_PROGRESS_TERMINATE, 0, 0); };

    const INT_PTR code = dialog.DoModal();
    dialog.Cleanup();  // waits for the thread, so nothing can happen later

    EXPECT_EQ(code, kEndTerminated);
    EXPECT_EQ(script.Calls(), 0);
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_DONE), 0);
    EXPECT_TRUE(dialog.StatusShowed(kInitiated));
    // No worker was running, so there was nothing to wait for.
    EXPECT_FALSE(dialog.StatusShowed(kComplete));
}

TEST(ProgressDialog, SecondRunOnTheSameObjectStartsClean) {
    pt::Gate release;
    // First run: a worker that never returns, cancelled. Second run: a worker
    // that succeeds once the test has looked at the new dialog.
    pt::WorkerScript script([&release](ProgressThreadData* data, int call) {
        // The script's call index picks the behaviour: 0 is the first run's worker, 1 the
        // second's. Both go through the same script because the dialog keeps its user parameter
        // from one run to the next.
        return call == 0 ? pt::NeverReturn()(data, call) : pt::ReturnWhenOpened(release, true)(data, call);
    });
    pt::RecordingDialog dialog(script);
    const pt::RunResult first = pt::RunWithDriver(dialog, [&] {
        HWND window = WaitUntilRunning(script);
        if (window != nullptr) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    ASSERT_EQ(first.code, kEndTerminated);
    // Saved now, because the second WM_INITDIALOG overwrites it.
    HWND firstWindow = dialog.Window();

    FirstLook look;
    const pt::RunResult second = pt::RunWithDriver(dialog, [&] {
        // Asks for 2 calls in total. With the default of 1 the count left by the first run would
        // satisfy the wait before the second worker had begun.
        look = LookAt(WaitUntilRunning(script, 2));
        release.Open();
    });

    EXPECT_EQ(second.code, 1);
    // The first run's worker was ended before the second run began.
    EXPECT_EQ(ExitCodeOf(script.ThreadOfCall(0)), 2u);
    ASSERT_NE(look.window, nullptr);
    EXPECT_NE(look.window, firstWindow);
    EXPECT_EQ(look.status, "");
    EXPECT_EQ(look.bar, 0);
    EXPECT_TRUE(look.buttonEnabled);
    EXPECT_EQ(look.closeState & kGreyedAndDisabled, 0u);
    const pt::RecordAtStart start = script.StartOfCall(1);
    EXPECT_EQ(start.hwndDialog, look.window);
    EXPECT_EQ(start.bRunning, 1);
    EXPECT_EQ(start.bTerminate, 0);
    // The log is not cleared between runs, so this covers both: the cancelled run adds no done
    // message and the second adds one.
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_DONE), 1);
}

TEST(ProgressDialog, CancelAvailabilityFollowsTheTwoMessages) {
    pt::Gate release;
    pt::WorkerScript script(pt::ReturnWhenOpened(release, true));
    pt::RecordingDialog dialog(script);
    // Set before DoModal, so that the dialog already opens with cancelling switched off.
    dialog.DisallowCancel();
    struct State {
        BOOL buttonEnabled;
        UINT closeState;
    };
    std::vector<State> states;
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        HWND window = WaitUntilRunning(script);
        if (window != nullptr) {
            // SendMessageA returns only after the dialog has handled the message, so each note
            // sees its full effect without waiting.
            auto note = [&] {
                states.push_back({IsWindowEnabled(GetDlgItem(window, kCancelId)), pt::CloseItemState(window)});
            };
            note();
            SendMessageA(window, WM_PROGRESS_ENABLECANCEL, 0, 0);
            note();
            SendMessageA(window, WM_PROGRESS_DISABLECANCEL, 0, 0);
            note();
        }
        release.Open();
    });

    EXPECT_EQ(run.code, 1);
    // Without a window no state is noted, and the test stops here instead of passing on an empty
    // loop.
    ASSERT_EQ(states.size(), 3u);
    const bool expectEnabled[] = {false, true, false};  // opened without cancel, enabled, disabled
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].buttonEnabled != FALSE, expectEnabled[i]) << "state " << i;
        ASSERT_NE(states[i].closeState, static_cast<UINT>(-1));
        EXPECT_EQ(states[i].closeState & kGreyedAndDisabled, expectEnabled[i] ? 0u : kGreyedAndDisabled)
            << "state " << i;
    }
    // At the opening the dialog disabled cancelling before the hook saw
    // WM_INITDIALOG, passing on its parameters.
    const std::vector<pt::HookCall> calls = dialog.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().message, static_cast<UINT>(WM_PROGRESS_DISABLECANCEL));
    EXPECT_EQ(calls.front().handled, TRUE);
    EXPECT_EQ(calls.front().lParam, reinterpret_cast<LPARAM>(static_cast<CUPDialog*>(&dialog)));
    // This one is the test's own message: the dialog did not enable cancelling by itself during
    // the run.
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_ENABLECANCEL), 1);
}

TEST(ProgressDialog, NamedTemplateFromTheModuleIsUsedWhenSet) {
    pt::Gate release;
    pt::WorkerScript script(pt::ReturnWhenOpened(release, true));
    pt::RecordingDialog dialog(script);
    // A null module name means the running executable, whose resources hold the template. The
    // caption set here is also the title the driver searches for.
    dialog.UseNamedTemplate(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_TEST_NAMED_PROGRESS),
                            "Named Progress");
    FirstLook look;
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        look = LookAt(WaitUntilRunning(script, 1, "Named Progress"));
        release.Open();
    });

    EXPECT_EQ(run.code, 1);
    ASSERT_NE(look.window, nullptr);
    EXPECT_EQ(look.title, "Named Progress");
    EXPECT_EQ(look.status, "");  // the resource's text was emptied
    EXPECT_EQ(look.bar, 0);
    // The other dialog test reads "&Cancel" here, so this label shows which template was used.
    EXPECT_EQ(look.button, "Stop");  // the resource's own button
}

TEST(ProgressDialog, MissingNamedTemplateStartsNoWorker) {
    pt::WorkerScript script([](ProgressThreadData*, int) { return true; });
    pt::RecordingDialog dialog(script);
    dialog.UseNamedTemplate(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_TEST_MISSING), kCaption);

    const INT_PTR code = dialog.DoModal();
    dialog.Cleanup();

    // The dialog functions of Windows return -1 when no dialog could be created. Without a window
    // there is no WM_INITDIALOG, hence no worker thread and an empty hook log.
    EXPECT_EQ(code, -1);
    EXPECT_EQ(script.Calls(), 0);
    EXPECT_TRUE(dialog.Calls().empty());
}

}  // namespace
