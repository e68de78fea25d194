// The worker thread's routine and the stopping of a run's thread, on records
// of the test's own, with a message-only window that collects what is posted.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "progress/progress_messages.h"
#include "progress/progress_thread.h"

namespace {

// A message-only window of the test thread; WM_PROGRESS_DONE posted to it
// stays in the queue until Posted() takes it out.
class PostBox {
public:
    PostBox()
        : m_window(CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr)) {}
    ~PostBox() {
        if (m_window != nullptr) DestroyWindow(m_window);
    }
    HWND Window() const { return m_window; }
    std::vector<WPARAM> Posted() {
        std::vector<WPARAM> codes;
        MSG msg;
        while (PeekMessageA(&msg, m_window, WM_PROGRESS_DONE, WM_PROGRESS_DONE, PM_REMOVE))
            codes.push_back(msg.wParam);
        return codes;
    }

private:
    HWND m_window;
};

// What the worker of these tests does, reached through pUserParam.
struct WorkerPlan {
    bool result = true;
    bool terminateWhileWorking = false;  // as if the user cancelled meanwhile
    std::atomic<int> calls{0};
    std::atomic<int> runningSeen{-1};
};

bool PlannedWorker(ProgressThreadData* data) {
    WorkerPlan* plan = static_cast<WorkerPlan*>(data->pUserParam);
    ++plan->calls;
    plan->runningSeen = data->bRunning;
    if (plan->terminateWhileWorking) data->bTerminate = 1;
    return plan->result;
}

struct RoutineCase {
    const char* name;
    bool terminateBeforeStart;
    bool workerResult;
    bool terminateWhileWorking;
    int workerCalls;
    std::vector<WPARAM> posted;
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

class ProgressThreadRoutineCases : public ::testing::TestWithParam<RoutineCase> {};

TEST_P(ProgressThreadRoutineCases, CallsTheWorkerAndPostsTheEndOnlyWithoutTermination) {
    const RoutineCase& c = GetParam();
    PostBox box;
    ASSERT_NE(box.Window(), nullptr);
    WorkerPlan plan;
    plan.result = c.workerResult;
    plan.terminateWhileWorking = c.terminateWhileWorking;
    ProgressThreadData data{box.Window(), &plan, {0}, {c.terminateBeforeStart ? BYTE{1} : BYTE{0}},
                            PlannedWorker};

    CUniqueHandle thread = StartProgressThread(&data);
    ASSERT_TRUE(thread);
    ASSERT_EQ(WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0);
    DWORD exitCode = 0xDEADBEEF;
    EXPECT_TRUE(GetExitCodeThread(thread.Get(), &exitCode));

    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(plan.calls, c.workerCalls);
    if (c.workerCalls > 0) {
        EXPECT_EQ(plan.runningSeen, 1) << "bRunning is set while the worker runs";
    }
    EXPECT_EQ(data.bRunning, 0) << "bRunning is cleared once the worker has returned";
    EXPECT_EQ(box.Posted(), c.posted);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressThreadRoutineCases,
    ::testing::Values(RoutineCase{"WorkerSucceeds", false, true, false, 1, {1}},
                      RoutineCase{"WorkerFails", false, false, false, 1, {2}},
                      RoutineCase{"TerminatedBeforeStart", true, true, false, 0, {}},
                      RoutineCase{"TerminatedWhileWorking", false, true, true, 1, {}}),
    [](const ::testing::TestParamInfo<RoutineCase>& info) { return std::string(info.param.name); });

TEST(ProgressThreadCreation, CanBeMadeToFailForTests) {
    WorkerPlan plan;
    ProgressThreadData data{nullptr, &plan, {0}, {0}, PlannedWorker};
    SetProgressThreadCreationFails(true);
    CUniqueHandle failed = StartProgressThread(&data);
    SetProgressThreadCreationFails(false);
    EXPECT_FALSE(failed);

    CUniqueHandle started = StartProgressThread(&data);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(started.Get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(plan.calls, 1);
}

DWORD ExitCodeOf(HANDLE thread) {
    DWORD code = 0xDEADBEEF;
    if (!GetExitCodeThread(thread, &code)) return 0xDEADBEEF;
    return code;
}

HANDLE Duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

const DWORD kStopDelayMs = 300;

// A thread that has been created but has not begun when the run is stopped:
// bRunning is still clear, yet the stop must wait for it, and it must not
// call the worker on the record being reset.
TEST(StopProgressThread, WaitsForAThreadThatHadNotBegunAndItNeverCallsTheWorker) {
    PostBox box;
    WorkerPlan plan;
    ProgressThreadData data{box.Window(), &plan, {0}, {0}, PlannedWorker};
    CUniqueHandle thread(CreateThread(nullptr, 0, ProgressThreadRoutine, &data, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread);
    HANDLE observer = Duplicate(thread.Get());
    ASSERT_NE(observer, nullptr);
    // Let the thread begin only while the stop is already waiting.
    HANDLE resumer = Duplicate(thread.Get());
    std::thread late([resumer] {
        Sleep(100);
        ResumeThread(resumer);
        CloseHandle(resumer);
    });

    const bool killed = StopProgressThread(&data, thread, kStopDelayMs);
    late.join();

    EXPECT_FALSE(killed);
    EXPECT_FALSE(thread);
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0) << "the thread had ended";
    EXPECT_EQ(ExitCodeOf(observer), 0u);
    CloseHandle(observer);
    EXPECT_EQ(plan.calls, 0);
    EXPECT_TRUE(box.Posted().empty());
    EXPECT_EQ(data.bRunning, 0);
    EXPECT_EQ(data.bTerminate, 0);
    EXPECT_EQ(data.hwndDialog, nullptr);
}

TEST(StopProgressThread, EndsAThreadThatDoesNotFinishWithinTheDelay) {
    // A suspended thread never gets anywhere by itself.
    ProgressThreadData data{nullptr, nullptr, {1}, {0}, nullptr};
    CUniqueHandle thread(CreateThread(nullptr, 0, ProgressThreadRoutine, &data, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(thread);
    HANDLE observer = Duplicate(thread.Get());

    const auto start = std::chrono::steady_clock::now();
    const bool killed = StopProgressThread(&data, thread, kStopDelayMs);
    const long long waited = MillisecondsSince(start);

    EXPECT_TRUE(killed);
    EXPECT_GE(waited, static_cast<long long>(kStopDelayMs) - 20);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(observer), 2u);
    CloseHandle(observer);
    EXPECT_FALSE(thread);
    EXPECT_EQ(data.bRunning, 0);
    EXPECT_EQ(data.bTerminate, 0);
}

TEST(StopProgressThread, LeavesAFinishedThreadAlone) {
    WorkerPlan plan;
    ProgressThreadData data{nullptr, &plan, {0}, {0}, PlannedWorker};
    CUniqueHandle thread = StartProgressThread(&data);
    ASSERT_TRUE(thread);
    HANDLE observer = Duplicate(thread.Get());
    ASSERT_EQ(WaitForSingleObject(observer, 10000), WAIT_OBJECT_0);

    EXPECT_FALSE(StopProgressThread(&data, thread, kStopDelayMs));
    EXPECT_EQ(ExitCodeOf(observer), 0u);
    CloseHandle(observer);
    EXPECT_EQ(plan.calls, 1);
    EXPECT_FALSE(thread);
}

// A runner that never ends its worker from outside waits, however long the
// worker takes, and answers what the worker sends meanwhile.
TEST(StopProgressThread, WaitingUntilItReturnsNeverEndsTheThread) {
    struct Slow {
        HWND window;
        std::atomic<bool> answered{false};
    };
    PostBox box;
    Slow slow{box.Window()};
    ProgressThreadData data{nullptr, &slow, {0}, {0}, [](ProgressThreadData* d) {
        Slow* s = static_cast<Slow*>(d->pUserParam);
        Sleep(3 * kStopDelayMs);
        // A message sent to the waiting thread must be answered.
        SendMessageA(s->window, WM_NULL, 0, 0);
        s->answered = true;
        Sleep(kStopDelayMs);
        return true;
    }};
    CUniqueHandle thread = StartProgressThread(&data);
    ASSERT_TRUE(thread);
    HANDLE observer = Duplicate(thread.Get());
    while (!data.bRunning) Sleep(1);

    const bool killed = StopProgressThread(&data, thread, kStopDelayMs, WorkerEnding::kWaitUntilItReturns);

    EXPECT_FALSE(killed);
    EXPECT_TRUE(slow.answered);
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(observer), 0u) << "the thread was ended from outside";
    CloseHandle(observer);
    EXPECT_FALSE(thread);
}

}  // namespace
