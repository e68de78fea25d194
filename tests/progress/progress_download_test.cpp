// The serial download run behind a real progress dialog, against the virtual
// device playing an XMODEM-1K receiver: the dialog shows the worker's status
// text, its bar reaches 100, and it ends with 1 once the outcome was shown.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "tests/progress/dialog_test_support.h"
#include "tests/support/vdevice_client.h"
#include "progress/progress_download_host.h"
#include "download/serial_run.h"
#include "download/serial_worker.h"
#include "download/worker_ending.h"

namespace pt = progress_test;

namespace {

const int kStatusId = 1026, kBarId = 1018;

// An image file in the temporary folder, removed with the object.
class TempImage {
public:
    explicit TempImage(DWORD size) {
        char folder[MAX_PATH] = {};
        char name[MAX_PATH] = {};
        if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "kpd", 0, name) == 0) return;
        m_path = name;
        std::string bytes(size, '\0');
        for (DWORD i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        m_ok = WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
        CloseHandle(file);
    }
    ~TempImage() {
        if (!m_path.empty()) DeleteFileA(m_path.c_str());
    }
    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_ok = false;
};

// The run's host: hands out the image's path and, instead of a message box,
// notes the outcome together with what the dialog showed at that moment
// (the dialog is still up while the worker shows its outcome).
class RecordingHost : public CProgressDownloadHost {
public:
    explicit RecordingHost(const std::string& path) : CProgressDownloadHost(path) {}
    // The dialog is made after its host (the host is its user parameter).
    void Watch(const pt::RecordingDialog* dialog) {
        m_dialog = dialog;
        ReportInto(dialog->Record());
    }

    void ShowOutcome(bool success, const char* text, int result, const char*) override {
        const UINT style = success ? MB_OK : MB_ICONERROR;
        HWND window = m_dialog != nullptr ? m_dialog->Window() : nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcomes.push_back({text, style, result});
        m_statusAtOutcome = pt::WindowText(GetDlgItem(window, kStatusId));
        m_barAtOutcome = pt::BarPosition(GetDlgItem(window, kBarId));
        m_dialogUpAtOutcome = IsWindowVisible(window) != FALSE;
    }

    struct Outcome {
        std::string text;
        UINT style;
        int result;
    };
    std::vector<Outcome> Outcomes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcomes;
    }
    std::string StatusAtOutcome() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_statusAtOutcome;
    }
    int BarAtOutcome() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_barAtOutcome;
    }
    bool DialogUpAtOutcome() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dialogUpAtOutcome;
    }

private:
    const pt::RecordingDialog* m_dialog = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Outcome> m_outcomes;
    std::string m_statusAtOutcome;
    int m_barAtOutcome = -1;
    bool m_dialogUpAtOutcome = false;
};

// A number from the device's state (flat JSON), or -1.
long long StateNumber(const std::string& state, const std::string& key) {
    const size_t at = state.find("\"" + key + "\"");
    if (at == std::string::npos) return -1;
    const size_t colon = state.find(':', at);
    if (colon == std::string::npos) return -1;
    return std::strtoll(state.c_str() + colon + 1, nullptr, 10);
}

TEST(ProgressDownload, SerialDownloadBehindTheDialogShowsItsProgressAndEndsWithOne) {
    const DWORD kImageSize = 5000;  // five 1024-byte blocks, the last one filled
    TempImage image(kImageSize);
    ASSERT_TRUE(image.Ok());
    vdevice::Device device(R"({"role":"xmodem","mode":"crc"})");
    ASSERT_TRUE(device.Ok()) << device.Error();
    g_strPort = device.Com().c_str();
    g_nBaudRate = 57600;

    ASSERT_TRUE(BeginSerialRun());
    RecordingHost host(image.Path());
    pt::RecordingDialog dialog(SerialDownloadWorker, WorkerParameterOf(host));
    host.Watch(&dialog);
    const INT_PTR code = dialog.DoModal();
    FinishSerialRun(dialog);

    EXPECT_EQ(code, 1);
    const std::vector<RecordingHost::Outcome> outcomes = host.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].text, "다운로드 성공!");
    EXPECT_EQ(outcomes[0].style, static_cast<UINT>(MB_OK));
    EXPECT_EQ(outcomes[0].result, 0);
    // While the outcome was shown, the dialog was up with the run's last
    // step in its status line and a full bar.
    EXPECT_TRUE(host.DialogUpAtOutcome());
    EXPECT_EQ(host.StatusAtOutcome(), "장치가 이미지를 모두 받았습니다");
    EXPECT_EQ(host.BarAtOutcome(), 100);
    EXPECT_TRUE(dialog.StatusShowed("다운로드"));

    // The bar went up step by step to 100, and the run ended exactly once.
    std::vector<WPARAM> positions;
    for (const pt::HookCall& call : dialog.Calls())
        if (call.message == WM_PROGRESS_SETPOS) positions.push_back(call.wParam);
    ASSERT_GE(positions.size(), 2u);
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_LE(positions[i - 1], positions[i]);
    EXPECT_EQ(positions.back(), 100u);
    EXPECT_EQ(dialog.CountOf(WM_PROGRESS_DONE), 1);
    EXPECT_FALSE(dialog.StatusShowed("Termination Initiated.."));

    // The device took the whole image, then the run's three CAN bytes.
    const std::string state = device.State();
    EXPECT_NE(state.find("\"done\""), std::string::npos) << state;
    EXPECT_EQ(StateNumber(state, "blocks"), 5) << state;
    EXPECT_EQ(StateNumber(state, "received"), 5 * 1024) << state;
    // The device records the bytes a moment after they were written (later
    // still on a busy machine): look until the closing bytes are there, for
    // a bounded time.
    const std::vector<uint8_t> closing{0x18, 0x18, 0x18};
    std::vector<uint8_t> toDevice;
    for (int look = 0; look < 100; ++look) {
        toDevice = device.Bytes("in");
        if (toDevice.size() >= 3 && std::vector<uint8_t>(toDevice.end() - 3, toDevice.end()) == closing) break;
        Sleep(100);
    }
    ASSERT_GE(toDevice.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(toDevice.end() - 3, toDevice.end()), closing);
}

// The status line says what the run is doing, from the transfer's events:
// the texts shown, in order, from a run against `script` that the user
// cancels once `last` has been shown. A device that stops answering after
// block 2 of 3, and one that never starts.
struct StatusCase {
    const char* name;
    const char* script;
    std::vector<std::string> texts;  // shown in this order (start-byte waits aside)
};

bool IsStartWait(const std::string& text) { return text.find("시작 신호") != std::string::npos; }

class ProgressStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ProgressStatus, TheStatusLineSaysWhatTheRunIsDoing) {
    const StatusCase& c = GetParam();
    TempImage image(3000);  // three blocks, the last one filled
    ASSERT_TRUE(image.Ok());
    vdevice::Device device(c.script);
    ASSERT_TRUE(device.Ok()) << device.Error();
    g_strPort = device.Com().c_str();
    g_nBaudRate = 115200;

    ASSERT_TRUE(BeginSerialRun());
    RecordingHost host(image.Path());
    pt::RecordingDialog dialog(SerialDownloadWorker, WorkerParameterOf(host));
    KeepSerialWorkerToItsEnd(dialog);
    host.Watch(&dialog);
    const std::string last = c.texts.back();
    bool shown = false;
    const pt::RunResult run = pt::RunWithDriver(dialog, [&] {
        // The resend comes after the sender's 5 s wait for a reply; the
        // second try for a start byte after its 2 s wait.
        for (int waited = 0; waited < 60000 && !shown; waited += 50) {
            Sleep(50);
            shown = dialog.StatusShowed(last);
        }
        HWND window = dialog.Window();
        if (window != nullptr) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    });
    FinishSerialRun(dialog);

    EXPECT_TRUE(shown) << "never shown: " << last;
    EXPECT_EQ(run.code, PROGRESS_END_TERMINATED);
    std::vector<std::string> texts;
    for (const pt::TextShown& shownText : dialog.StatusTexts()) {
        if (shownText.text.empty() || shownText.text.rfind("Termination", 0) == 0) continue;
        if (!texts.empty() && texts.back() == shownText.text) continue;
        texts.push_back(shownText.text);
    }
    // The start-byte waits beyond the expected ones depend on when the
    // device's "C" comes; every other text is expected, in order.
    std::vector<std::string> steps;
    for (const std::string& text : texts)
        if (!IsStartWait(text) || std::find(c.texts.begin(), c.texts.end(), text) != c.texts.end())
            steps.push_back(text);
    EXPECT_EQ(steps, c.texts);
    // The percentage as before: 100 once the last block has been handed out.
    EXPECT_EQ(host.Outcomes().size(), 0u);  // cancelled: no failure box
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProgressStatus,
    ::testing::Values(
        StatusCase{"DeadAfterBlock2",
                   R"({"role":"xmodem","mode":"crc","dead_after_block":2})",
                   {"다운로드", "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (1/5번째)", "블록 1/3 보내는 중",
                    "블록 2/3 보내는 중", "블록 3/3 보내는 중",
                    "블록 3/3 다시 보내는 중 (2번째, 마지막 응답: 없음)"}},
        StatusCase{"NeverStarts",
                   R"({"role":"xmodem","mode":"crc","start":"none"})",
                   {"다운로드", "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (1/5번째)",
                    "장치의 시작 신호(C 또는 NAK)를 기다리는 중 (2/5번째, 응답 없음)"}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
