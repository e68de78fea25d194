// A USB download driven through the test loader library: binding, the calls
// and their order, threads and timing, outcomes, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/usb/usb_test_support.h"
#include "download/usb_run.h"
#include "download/usb_worker.h"

using namespace usbtest;

namespace {

// These are compared with the shown texts byte for byte, so they hold only while narrow literals
// are built in the Korean code page, which the path test below checks on one literal.
const char kSuccess[] = "다운로드 성공!";
const char kFailure[] = "다운로드 실패!";
const char kPortNotOpened[] = "'포트'를 열 수 없습니다.";
const char kNotSupported[] = "'USB'를 지원하지 않습니다.";

typedef std::vector<std::string> Names;

// The entry order of a run that ends on its own after the given number of polls. RunCalls(1) gives
// Create, Start, GetProgress, GetResult, Stop, Destroy; RunCalls(0) is a run whose Start already
// gave the final answer, and it still has its Stop.
Names RunCalls(int polls) {
    Names names{"Create", "Start"};
    for (int i = 0; i < polls; ++i) {
        names.push_back("GetProgress");
        names.push_back("GetResult");
    }
    names.push_back("Stop");
    names.push_back("Destroy");
    return names;
}

// Must write bytes as the test library logs the path: two lower-case digits each, high half first.
// An empty text gives "" here but "-" in the log, so an empty path could not be compared this way.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that a byte such as 0xc6 gives the indexes 12 and 6; as a signed char its upper
    // half would index before the table.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

class UsbDownload : public ::testing::Test {
protected:
    // Runs also when an ASSERT has left the test early, so neither a loaded variant nor the forced
    // thread failure reaches the next test.
    void TearDown() override {
        UnloadVariant(host.UsbLoader());
        SetProgressThreadCreationFails(false);
    }

    // The start command's USB steps, with the test runner in place of the
    // progress dialog.
    UsbRunStart RunDownload(int cancelAfterMs = -1) {
        host.SetRunner(&runner);
        const UsbRunStart start = BeginUsbRun(host.UsbLoader());
        if (start != UsbRunStart::kReady) return start;
        endCode = runner.Run(UsbDownloadWorker, WorkerParameterOf(host), cancelAfterMs);
        FinishUsbRun(host.UsbLoader(), runner);
        return start;
    }

    // What holds for every run that made an instance: the instance in every
    // call, Create and Destroy on this thread and once each, at most one Stop,
    // no overlapping calls, and nothing left behind.
    void ExpectSoundRun(const std::vector<LoaderCall>& calls) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_FALSE(calls.empty());
        // Taken from the return line, because Create logs its entry before there is an instance
        // and writes 0 there.
        const LoaderCall* created = FindCall(calls, 'L', "Create");
        ASSERT_NE(created, nullptr);
        EXPECT_NE(created->instance, 0u);
        EXPECT_EQ(CountEntries(calls, "Create"), 1);
        EXPECT_EQ(CountEntries(calls, "Destroy"), 1);
        // Only an upper limit: a run without a worker thread starts nothing and so makes no Stop.
        // Tests that need exactly one check that themselves.
        EXPECT_LE(CountEntries(calls, "Stop"), 1);
        EXPECT_EQ(CountEntries(calls, "SetMessageResult") + CountEntries(calls, "SetMessageProgress"), 0);
        EXPECT_EQ(calls.front().name, "Create");
        EXPECT_EQ(calls.back().name, "Destroy");
        for (const LoaderCall& call : calls) {
            // Create is left out because its entry line carries no instance. The return line of
            // Destroy still carries the old address, so it can be compared like the others.
            if (call.name != "Create") {
                EXPECT_EQ(call.instance, created->instance) << call.name;
            }
            if (call.name == "Create" || call.name == "Destroy") {
                EXPECT_EQ(call.thread, GetCurrentThreadId()) << call.name;
            }
            // The library writes this word when a handle is null or does not carry its magic
            // number, which Destroy clears before freeing the instance.
            for (const std::string& detail : call.details) EXPECT_NE(detail, "bad-instance") << call.name;
        }
        // The pointer must be cleared once the instance is freed, or a later run could take it for
        // a live one.
        EXPECT_EQ(host.UsbLoader().m_hUsbInstance, nullptr);
    }

    TestHost host;
    TestRunner runner;
    // What the runner returned for the last run that was ready.
    INT_PTR endCode = 0;
};

// --- binding ---------------------------------------------------------------

TEST_F(UsbDownload, LoadsOnlyFromTheProgramsFolderOrTheSystemFolder) {
    // The library lies in the current folder and in the folder the process's
    // DLL search names, but neither beside this program nor in the system
    // folder: it is not loaded.
    const std::string folder = TestLibraryFolder("full");
    char previous[MAX_PATH] = "";
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    // With a folder named here the system puts it into the search for bare names and takes the
    // current folder out. The test sets both, so a load by bare name would find the library.
    ASSERT_TRUE(SetDllDirectoryA(folder.c_str()));
    CUsbLoader& usb = host.UsbLoader();
    const bool loaded = usb.Load();
    // Both settings hold for the whole process, so they are put back before the results are
    // checked. A null folder brings back the default search order.
    SetDllDirectoryA(nullptr);
    SetCurrentDirectoryA(previous);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(usb.IsLoaded());
    // Asks the process, not the loader: this also catches a copy that was loaded and then left in
    // memory after Load had reported failure.
    EXPECT_EQ(GetModuleHandleA("veltrin_usbloader.dll"), nullptr);

    // The two full paths it would take it from.
    char exe[MAX_PATH] = "";
    const DWORD exeLength = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ASSERT_GT(exeLength, 0u);
    // Cuts at the last backslash, which is dropped too: "C:\a\b.exe" becomes "C:\a", and the
    // expected path puts the backslash back.
    const std::string exeFolder = std::string(exe, exeLength).substr(0, std::string(exe).rfind('\\'));
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    char path[MAX_PATH] = "";
    ASSERT_TRUE(UsbLoaderPath(UsbLoaderFolder::kApplication, path, sizeof path));
    EXPECT_EQ(std::string(path), exeFolder + "\\veltrin_usbloader.dll");
    ASSERT_TRUE(UsbLoaderPath(UsbLoaderFolder::kSystem, path, sizeof path));
    EXPECT_EQ(std::string(path), std::string(system) + "\\veltrin_usbloader.dll");
    // A buffer one byte short of the path refuses instead of cutting it.
    char shortBuffer[MAX_PATH] = "";
    EXPECT_FALSE(UsbLoaderPath(UsbLoaderFolder::kSystem, shortBuffer, std::string(path).size()));
}

TEST_F(UsbDownload, BindsTheEightExportsOfTheLibraryAtItsPath) {
    CUsbLoader& usb = host.UsbLoader();
    ASSERT_TRUE(LoadVariant(usb, "full"));
    char path[MAX_PATH] = "";
    GetModuleFileNameA(usb.m_hUsbLoader, path, MAX_PATH);
    EXPECT_EQ(std::string(path), TestLibraryFolder("full") + "\\veltrin_usbloader.dll");

    struct Binding {
        const char* name;
        void (*bound)(void);
    };
    // The exports have different signatures, and pointers to them can't be compared directly.
    // Casting to one common function type is enough here, since the results are compared and never
    // called.
    auto generic = [](auto fn) { return reinterpret_cast<void (*)(void)>(fn); };
    const Binding bindings[] = {
        {"USBLOADER_Create", generic(usb.m_pfnCreate)},
        {"USBLOADER_Destroy", generic(usb.m_pfnDestroy)},
        {"USBLOADER_Start", generic(usb.m_pfnStart)},
        {"USBLOADER_Stop", generic(usb.m_pfnStop)},
        {"USBLOADER_GetResult", generic(usb.m_pfnGetResult)},
        {"USBLOADER_GetProgress", generic(usb.m_pfnGetProgress)},
        {"USBLOADER_SetMessageResult", generic(usb.m_pfnSetMessageResult)},
        {"USBLOADER_SetMessageProgress", generic(usb.m_pfnSetMessageProgress)},
    };
    for (const Binding& binding : bindings) {
        void (*exported)(void) = generic(GetProcAddress(usb.m_hUsbLoader, binding.name));
        // Needed beside the comparison: if a name were missing from the library and its pointer
        // null, the two would be equal and the binding would look right.
        EXPECT_NE(exported, nullptr) << binding.name;
        EXPECT_EQ(binding.bound, exported) << binding.name;
    }
    EXPECT_TRUE(usb.CanRunDownload());
    // Binding alone makes no instance; that is left to BeginUsbRun.
    EXPECT_EQ(usb.m_hUsbInstance, nullptr);
}

TEST_F(UsbDownload, AbsentLibraryLeavesEverythingNullAndRefusesTheRun) {
    // A folder without the library.
    CUsbLoader& usb = host.UsbLoader();
    EXPECT_FALSE(LoadVariant(usb, "absent"));
    EXPECT_FALSE(usb.IsLoaded());
    EXPECT_EQ(usb.m_pfnCreate, nullptr);
    EXPECT_EQ(usb.m_pfnStart, nullptr);
    EXPECT_EQ(usb.m_pfnDestroy, nullptr);
    EXPECT_FALSE(usb.CanRunDownload());

    EXPECT_EQ(RunDownload(), UsbRunStart::kNotSupported);
    EXPECT_STREQ(UsbRunRefusalText(UsbRunStart::kNotSupported), kNotSupported);
    // No cleanup and no report show that the refusal came before any progress display was run.
    EXPECT_EQ(runner.Cleanups(), 0);
    EXPECT_TRUE(runner.Reports().empty());
}

// --- outcomes ----------------------------------------------------------------

struct OutcomeCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    // Settings as the test library reads them; what is left out keeps the library's default, such
    // as start=0, which leads to polling.
    const char* script;
    // 0 where Start itself gives the final answer, since no poll follows then.
    int polls;                    // progress polls the run makes
    const char* text;             // outcome shown
    UINT style;
    int result;                   // the library's result handed to the outcome
    INT_PTR endCode;
    // In the order reported, one for each poll with a positive total; empty if there was no such
    // poll.
    std::vector<WPARAM> percentages;
};

class UsbOutcome : public UsbDownload, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(UsbOutcome, RunsTheCallsInOrderAndShowsTheOutcome) {
    const OutcomeCase& c = GetParam();
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    // Must be set before the run, because the library reads its settings inside Create.
    LoaderScript script(c.script);

    ASSERT_EQ(RunDownload(), UsbRunStart::kReady);

    const std::vector<LoaderCall> calls = script.Calls();
    EXPECT_EQ(EntryOrder(calls), RunCalls(c.polls));
    ExpectSoundRun(calls);
    EXPECT_EQ(OverlapFault(calls), "");
    // The shared check would accept a run without Stop. Here Stop is required even where Start
    // returned an error.
    EXPECT_EQ(CountEntries(calls, "Stop"), 1);
    EXPECT_EQ(endCode, c.endCode);
    EXPECT_FALSE(runner.WorkerWasKilled());
    EXPECT_EQ(runner.Percentages(), c.percentages);

    // The status text comes first, before the library is started.
    ASSERT_FALSE(runner.Reports().empty());
    EXPECT_EQ(runner.Reports().front().message, static_cast<UINT>(WM_PROGRESS_SETTEXT));
    EXPECT_EQ(runner.Reports().front().text, "다운로드");
    // The comparison makes sense only with both times on one clock; the library stamps its lines
    // from the performance counter.
    EXPECT_LT(runner.Reports().front().us, FindCall(calls, 'E', "Start")->us);

    // One outcome, on the worker thread, while the progress window is open.
    ASSERT_EQ(host.Outcomes().size(), 1u);
    const TestHost::Outcome& outcome = host.Outcomes()[0];
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.style, c.style);
    EXPECT_EQ(outcome.result, c.result);
    // The outcome must come before the progress display closes, so it is the worker that shows it
    // and not the code after the run.
    EXPECT_TRUE(outcome.progressOpen);
    EXPECT_NE(outcome.thread, GetCurrentThreadId());
    for (const LoaderCall& call : calls) {
        if (call.name != "Create" && call.name != "Destroy") {
            EXPECT_EQ(call.thread, outcome.thread) << call.name;
        }
    }
}

// In "Success" the step is 300 / 3 = 100, so done is 100, 200 and 300, giving 33, 66 and 100, and
// the third GetResult returns 1. In "LargeCounts" the first poll gives 1500000000 of 2000000000,
// 75 percent; the second would reach 3000000000 and is held at the total, 100 percent. The
// "StartGives" cases return something other than 0 from Start, which ends the run without a poll.
INSTANTIATE_TEST_SUITE_P(
    Results, UsbOutcome,
    ::testing::Values(
        OutcomeCase{"Success", "polls=3;total=300;result=1", 3, kSuccess, MB_OK, 1, PROGRESS_END_SUCCESS,
                    {33, 66, 100}},
        OutcomeCase{"StartGivesSuccess", "start=1", 0, kSuccess, MB_OK, 1, PROGRESS_END_SUCCESS, {}},
        OutcomeCase{"StartGivesPortNotOpened", "start=3", 0, kPortNotOpened, MB_ICONERROR, 3,
                    PROGRESS_END_FAILURE, {}},
        OutcomeCase{"StartGivesOther", "start=7", 0, kFailure, MB_ICONERROR, 7, PROGRESS_END_FAILURE, {}},
        OutcomeCase{"StartGivesNegative", "start=-2", 0, kFailure, MB_ICONERROR, -2, PROGRESS_END_FAILURE, {}},
        OutcomeCase{"ResultPortNotOpened", "polls=2;total=10;result=3", 2, kPortNotOpened, MB_ICONERROR, 3,
                    PROGRESS_END_FAILURE, {50, 100}},
        OutcomeCase{"ResultOther", "polls=1;total=10;result=2", 1, kFailure, MB_ICONERROR, 2,
                    PROGRESS_END_FAILURE, {100}},
        // Nothing to divide by: the bar keeps its place, the run goes on.
        OutcomeCase{"TotalZero", "polls=3;total=0;step=7;result=1", 3, kSuccess, MB_OK, 1, PROGRESS_END_SUCCESS,
                    {}},
        // done * 100 does not fit 32 bits.
        OutcomeCase{"LargeCounts", "polls=2;total=2000000000;step=1500000000;result=1", 2, kSuccess, MB_OK, 1,
                    PROGRESS_END_SUCCESS, {75, 100}}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(UsbPercentage, DividesIn64BitsAndKeepsToTheBarsRange) {
    struct Case {
        int done, total, percent;
    };
    // Fractions are cut, not rounded: 2 of 3 gives 66, and INT_MAX - 1 of INT_MAX gives 99. Values
    // outside the range are held at 0 or 100. A total of zero or less gives kUsbNoPercentage
    // whatever done is, so the caller can tell "unknown" from 0 percent.
    const Case cases[] = {
        {0, 100, 0},          {50, 100, 50},          {100, 100, 100},
        {1, 3, 33},           {2, 3, 66},             {1500000000, 2000000000, 75},
        {INT_MAX, INT_MAX, 100}, {INT_MAX - 1, INT_MAX, 99},
        {150, 100, 100},      {-5, 100, 0},           {INT_MIN, 1, 0},
        {5, 0, kUsbNoPercentage}, {0, 0, kUsbNoPercentage}, {5, -1, kUsbNoPercentage},
    };
    for (const Case& c : cases) EXPECT_EQ(UsbPercentage(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// --- path, timing --------------------------------------------------------------

TEST_F(UsbDownload, HandsThePathToTheLibraryUnchanged) {
    const std::string paths[] = {
        "Z:\\tmp\\image.bin",
        // "Z:\펌웨어\이미지 파일.bin" in the Korean code page.
        "Z:\\\xc6\xdf\xbf\xfe\xbe\xee\\\xc0\xcc\xb9\xcc\xc1\xf6 \xc6\xc4\xc0\xcf.bin",
    };
    // The literal is CP949 as the program's texts are.
    EXPECT_EQ(std::string("펌웨어"), "\xc6\xdf\xbf\xfe\xbe\xee");
    for (const std::string& path : paths) {
        TestHost pathHost(path.c_str());
        TestRunner pathRunner;
        pathHost.SetRunner(&pathRunner);
        ASSERT_TRUE(LoadVariant(pathHost.UsbLoader(), "full"));
        LoaderScript script("start=1");
        ASSERT_EQ(BeginUsbRun(pathHost.UsbLoader()), UsbRunStart::kReady);
        pathRunner.Run(UsbDownloadWorker, WorkerParameterOf(pathHost));
        FinishUsbRun(pathHost.UsbLoader(), pathRunner);
        UnloadVariant(pathHost.UsbLoader());

        const std::vector<LoaderCall> calls = script.Calls();
        const LoaderCall* start = FindCall(calls, 'E', "Start");
        ASSERT_NE(start, nullptr);
        ASSERT_EQ(start->details.size(), 1u);
        EXPECT_EQ(start->details[0], Hex(path));
    }
}

TEST_F(UsbDownload, PollsNoSoonerThanHalfASecondAfterStartAndThenEveryHalfSecond) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    LoaderScript script("polls=5;total=500;result=1");
    ASSERT_EQ(RunDownload(), UsbRunStart::kReady);
    const std::vector<LoaderCall> calls = script.Calls();
    ExpectSoundRun(calls);

    // Measured from the return of Start, not its entry, since the first wait begins after the
    // call.
    const LoaderCall* started = FindCall(calls, 'L', "Start");
    ASSERT_NE(started, nullptr);
    std::vector<long long> polls;
    for (const LoaderCall& call : calls)
        if (call.kind == 'E' && call.name == "GetProgress") polls.push_back(call.us);
    ASSERT_EQ(polls.size(), 5u);
    // 1 ms of slack for the two clocks (the sleep's and the counter's).
    EXPECT_GE(polls[0] - started->us, 499000);
    // The gaps are between the entries of GetProgress, so they include the time the calls take as
    // well as the wait.
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i] - polls[i - 1], 499000) << i;
        EXPECT_LE(polls[i] - polls[i - 1], 1500000) << i;  // generous: "about" every 500 ms
    }
    // The first percentage reaches the progress window no sooner either.
    std::vector<long long> reports;
    for (const TestRunner::Report& report : runner.Reports())
        if (report.message == WM_PROGRESS_SETPOS) reports.push_back(report.us);
    // One position report for each poll, as the total is positive each time.
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_GE(reports[0] - started->us, 499000);
    // Only for the reader of the test output; nothing is checked here.
    std::printf("first poll %lld us after Start returned; gaps:", polls[0] - started->us);
    for (size_t i = 1; i < polls.size(); ++i) std::printf(" %lld", polls[i] - polls[i - 1]);
    std::printf("\n");
}

// --- refusals ------------------------------------------------------------------

class UsbMissingExport : public UsbDownload, public ::testing::WithParamInterface<const char*> {};

// Each variant lacks one export. A missing Stop or Destroy must be noticed before Create is
// called, or the run would have an instance it could not end properly.
TEST_P(UsbMissingExport, LibraryWithoutAnExportADownloadCallsIsRefusedBeforeCreate) {
    const std::string missing = GetParam();
    CUsbLoader& usb = host.UsbLoader();
    ASSERT_TRUE(LoadVariant(usb, "no-" + missing));
    // The library loads (the port list offers USB), but a run is refused.
    EXPECT_TRUE(usb.IsLoaded());
    // Makes sure the variant really lacks the export; otherwise the refusal below would prove
    // nothing.
    EXPECT_EQ(GetProcAddress(usb.m_hUsbLoader, ("USBLOADER_" + missing).c_str()), nullptr);
    EXPECT_FALSE(usb.CanRunDownload());
    LoaderScript script("start=1");

    EXPECT_EQ(RunDownload(), UsbRunStart::kNotSupported);
    // Not even Create was entered, although all variants but one export it.
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_EQ(usb.m_hUsbInstance, nullptr);
    EXPECT_TRUE(host.Outcomes().empty());
    EXPECT_EQ(runner.Cleanups(), 0);
}

// The exports a run calls. The two SetMessage ones are left out because a run does not need them,
// as the next test shows for one of them.
INSTANTIATE_TEST_SUITE_P(Exports, UsbMissingExport,
                         ::testing::Values("Create", "Destroy", "Start", "Stop", "GetResult", "GetProgress"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(UsbDownload, ExportsThatAreNeverCalledAreNotRequired) {
    CUsbLoader& usb = host.UsbLoader();
    ASSERT_TRUE(LoadVariant(usb, "no-SetMessageResult"));
    EXPECT_EQ(usb.m_pfnSetMessageResult, nullptr);
    EXPECT_NE(usb.m_pfnSetMessageProgress, nullptr);
    LoaderScript script("start=1");
    ASSERT_EQ(RunDownload(), UsbRunStart::kReady);
    // Start returns 1 at once, so the order has no polls.
    EXPECT_EQ(EntryOrder(script.Calls()), RunCalls(0));
    ASSERT_EQ(host.Outcomes().size(), 1u);
    EXPECT_EQ(host.Outcomes()[0].text, kSuccess);
}

TEST_F(UsbDownload, NullInstanceEndsTheRunBeforeItStarts) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    LoaderScript script("instance=null");
    EXPECT_EQ(RunDownload(), UsbRunStart::kNoInstance);
    EXPECT_STREQ(UsbRunRefusalText(UsbRunStart::kNoInstance), kFailure);
    // Create is called and gives null, so there is nothing to start, stop or destroy.
    EXPECT_EQ(EntryOrder(script.Calls()), Names{"Create"});
    EXPECT_EQ(host.UsbLoader().m_hUsbInstance, nullptr);
    EXPECT_EQ(runner.Cleanups(), 0);
}

TEST_F(UsbDownload, WorkerWithoutAnInstanceFailsWithoutCallingTheLibrary) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    LoaderScript script("start=1");
    host.SetRunner(&runner);
    EXPECT_EQ(runner.Run(UsbDownloadWorker, WorkerParameterOf(host)), PROGRESS_END_FAILURE);
    EXPECT_TRUE(script.Calls().empty());
    ASSERT_EQ(host.Outcomes().size(), 1u);
    EXPECT_EQ(host.Outcomes()[0].text, kFailure);
    EXPECT_EQ(host.Outcomes()[0].style, static_cast<UINT>(MB_ICONERROR));
}

// --- ends of a run that did not go its own way -----------------------------

TEST_F(UsbDownload, CancelEndsThePollingStopsOnceAndDestroysAfterTheWorker) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    LoaderScript script("polls=1000;total=1000;result=1");
    // With 1000 polls half a second apart the run would last over eight minutes, so the cancel is
    // what ends it. Polls fall at about 500 and 1000 ms, before the cancel at 1300 ms.
    ASSERT_EQ(RunDownload(1300), UsbRunStart::kReady);
    EXPECT_EQ(endCode, PROGRESS_END_TERMINATED);

    const std::vector<LoaderCall> calls = script.Calls();
    ExpectSoundRun(calls);
    EXPECT_EQ(OverlapFault(calls), "");
    // The worker left on its own within the runner's delays: not ended from
    // outside, its Stop on its own thread, no failure box after a cancel.
    EXPECT_FALSE(runner.WorkerWasKilled());
    EXPECT_EQ(CountEntries(calls, "Stop"), 1);
    const LoaderCall* stop = FindCall(calls, 'E', "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->thread, FindCall(calls, 'E', "Start")->thread);
    EXPECT_GE(CountEntries(calls, "GetResult"), 1);
    // Two are expected; the third leaves room for a cancel that comes late on a busy machine.
    EXPECT_LE(CountEntries(calls, "GetResult"), 3);
    EXPECT_TRUE(host.Outcomes().empty());
}

TEST_F(UsbDownload, WorkerEndedFromOutsideInsideStartIsStoppedOnceByTheClosingSteps) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    // Start takes far longer than the runner's delays.
    LoaderScript script("startms=5000;start=0");
    // The cancel comes at 300 ms, well inside the 5 s of Start. The script has no lock=1, so the
    // ended thread leaves no library lock behind, and the Stop made afterwards can return.
    ASSERT_EQ(RunDownload(300), UsbRunStart::kReady);
    EXPECT_TRUE(runner.WorkerWasKilled());

    const std::vector<LoaderCall> calls = script.Calls();
    EXPECT_EQ(EntryOrder(calls), (Names{"Create", "Start", "Stop", "Destroy"}));
    EXPECT_EQ(FindCall(calls, 'L', "Start"), nullptr);  // never returned: ended inside it
    const LoaderCall* stop = FindCall(calls, 'E', "Stop");
    ASSERT_NE(stop, nullptr);
    // The worker is gone, so this Stop can only come from FinishUsbRun on the test's own thread.
    EXPECT_EQ(stop->thread, GetCurrentThreadId());
    EXPECT_EQ(CountEntries(calls, "Destroy"), 1);
    EXPECT_TRUE(host.Outcomes().empty());
    EXPECT_EQ(host.UsbLoader().m_hUsbInstance, nullptr);
}

TEST_F(UsbDownload, CancelDuringGetProgressCallsNoGetResult) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    // The first poll's GetProgress begins at about 500 ms and takes 5 s;
    // the cancel comes while it is under way (with room on both sides for a
    // busy machine).
    LoaderScript script("polls=1000;total=1000;progressms=5000");
    // Without this the runner would end the worker inside the 5 s call, as in the test above, and
    // the order of calls after a cancel could not be seen.
    runner.NeverEndWorkerFromOutside(nullptr);
    ASSERT_EQ(RunDownload(2000), UsbRunStart::kReady);
    EXPECT_EQ(endCode, PROGRESS_END_TERMINATED);

    const std::vector<LoaderCall> calls = script.Calls();
    // GetProgress is allowed to finish, but the worker looks for the cancel before the next call
    // and goes straight to Stop.
    EXPECT_EQ(EntryOrder(calls), (Names{"Create", "Start", "GetProgress", "Stop", "Destroy"}));
    ExpectSoundRun(calls);
    EXPECT_EQ(OverlapFault(calls), "");
    EXPECT_FALSE(runner.WorkerWasKilled());
}

TEST_F(UsbDownload, WorkerInsideALockingCallIsWaitedForNeverEnded) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    // Start holds the library's lock for 5 s, far beyond the runner's
    // delays; Stop takes the same lock. The cancel comes while it is inside.
    LoaderScript script("startms=5000;start=0;lock=1");
    // If the worker were ended inside Start, the lock would stay taken for good, and the Stop of
    // the closing steps would wait for ever and hang the test.
    runner.NeverEndWorkerFromOutside(nullptr);
    ASSERT_EQ(RunDownload(1500), UsbRunStart::kReady);
    EXPECT_EQ(endCode, PROGRESS_END_TERMINATED);
    EXPECT_FALSE(runner.WorkerWasKilled());

    const std::vector<LoaderCall> calls = script.Calls();
    EXPECT_EQ(EntryOrder(calls), (Names{"Create", "Start", "Stop", "Destroy"}));
    ExpectSoundRun(calls);
    EXPECT_EQ(OverlapFault(calls), "");
    // The worker made its own Stop, after Start had returned.
    const LoaderCall* stop = FindCall(calls, 'E', "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->thread, FindCall(calls, 'E', "Start")->thread);
    EXPECT_TRUE(host.Outcomes().empty());
}

TEST_F(UsbDownload, NoWorkerThreadStillDestroysTheInstanceAndStopsNothingNotStarted) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    LoaderScript script("start=1");
    SetProgressThreadCreationFails(true);
    // Still ready, because the instance is made before a thread is asked for; the failure shows
    // only in the end code.
    ASSERT_EQ(RunDownload(), UsbRunStart::kReady);
    EXPECT_EQ(endCode, PROGRESS_END_NO_THREAD);
    const std::vector<LoaderCall> calls = script.Calls();
    // No Stop, since Start was never called, but the instance from BeginUsbRun must still be
    // destroyed.
    EXPECT_EQ(EntryOrder(calls), (Names{"Create", "Destroy"}));
    ExpectSoundRun(calls);
    EXPECT_TRUE(host.Outcomes().empty());
}

TEST_F(UsbDownload, RunsOneAfterAnotherEachCreateAndDestroyTheirInstance) {
    ASSERT_TRUE(LoadVariant(host.UsbLoader(), "full"));
    for (int run = 0; run < 2; ++run) {
        // The library stays loaded between the runs, but a new script is made for each and read
        // again at Create. Each log must hold the calls of its own run only, or the exact order
        // below would not match.
        LoaderScript script("start=1");
        ASSERT_EQ(RunDownload(), UsbRunStart::kReady);
        const std::vector<LoaderCall> calls = script.Calls();
        EXPECT_EQ(EntryOrder(calls), RunCalls(0)) << run;
        ExpectSoundRun(calls);
    }
    // The host is shared by both runs and keeps adding outcomes, so two means one for each.
    EXPECT_EQ(host.Outcomes().size(), 2u);
}

}  // namespace
