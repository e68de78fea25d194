#include "cli/console_host.h"

#include <string>
#include <utility>

#include "cli/console_text.h"
#include "cli/json_events.h"
#include "cli/run_stop.h"
#include "transfer/transfer_platform.h"

namespace {

// After a stop, how often the host looks whether the worker has returned,
// and after how long it tells the user what it waits for (the two
// half-second delays the progress dialog gives a worker before its last
// text).
const unsigned kAwaitPollMs = 100;
const std::uint32_t kAwaitNoticeAfterMs = 1000;

}  // namespace

CConsoleHost::CConsoleHost(std::string imagePath)
    : m_imagePath(std::move(imagePath)), m_percentInPlace(StreamIsConsole(ConsoleStream::kOut)), m_worker(*this) {}

CConsoleHost::~CConsoleHost() {
    Cleanup();
    std::lock_guard<std::mutex> lock(m_outputMutex);
    EndPercentLine();
}

HostEnd CConsoleHost::Run(ProgressWorkerFn worker) {
    m_runStartTick = TransferTickMs();
    // The target first, then the cause: a stop either finds this host or is
    // seen here.
    if (SetRunStopTarget(this)) {
        m_worker.AskToTerminate();
        ClearRunStopTarget(this);
        return HostEnd::kTerminated;
    }
    const HostEnd end = RunWorker(worker);
    ClearRunStopTarget(this);
    return end;
}

HostEnd CConsoleHost::RunWorker(ProgressWorkerFn worker) {
    if (!m_worker.Start(worker)) return HostEnd::kNoThread;
    for (;;) {
        if (m_worker.Ended()) return m_worker.Succeeded() ? HostEnd::kSuccess : HostEnd::kFailure;
        if (m_stopAsked) return AfterStop();
        if (!m_worker.Wait(CWorkerThread::kWaitForever)) return HostEnd::kTerminated;  // nothing more will come
    }
}

// As the dialog's cancel button: reports and failure messages stop now, the
// worker is told to let go of its call, and a worker that must not be ended
// from outside is waited for here.
HostEnd CConsoleHost::AfterStop() {
    m_worker.AskToTerminate();
    if (m_letGo) m_letGo();
    if (!m_waitUntilWorkerReturns) return HostEnd::kTerminated;  // the closing steps end it (Cleanup)
    const std::uint32_t stoppedAt = TransferTickMs();
    bool told = false;
    while (m_worker.Running()) {
        if (!m_worker.Wait(kAwaitPollMs)) break;
        if (!told && m_worker.Running() && TransferTickMs() - stoppedAt >= kAwaitNoticeAfterMs) {
            TellAwaitingWorker();
            told = true;
        }
    }
    return HostEnd::kTerminated;
}

void CConsoleHost::TellAwaitingWorker() {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    EndPercentLine();
    WriteConsoleText(ConsoleStream::kErr, kAwaitRunningCallNotice);
}

void CConsoleHost::AskToStop() {
    m_stopAsked = true;
    m_worker.Wake();
}

void CConsoleHost::Cleanup() { m_worker.EndForGood(m_waitUntilWorkerReturns); }

void CConsoleHost::NeverEndWorkerFromOutside(WorkerLetGoFn letGo) {
    m_waitUntilWorkerReturns = true;
    m_letGo = letGo;
}

void CConsoleHost::ShowStatus(const char* text) {
    if (!text || StopAsked()) return;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    EndPercentLine();
    PrintConsole(ConsoleStream::kOut, "%s\n", text);
}

ProgressSample CConsoleHost::Sample(int percent) const {
    const std::uint32_t now = TransferTickMs();
    if (m_record == nullptr) return ProgressSample{percent, -1, -1, now - m_runStartTick};
    const std::uint32_t began = m_record->TransferStartTick();
    return ProgressSample{percent, m_record->BytesAcknowledged(), m_record->ImageSize(),
                          began != 0 ? now - began : 0};
}

// The sender reports on every block; only a change is shown. On a console
// the line is rewritten in place; into a pipe or a file (scripts,
// production-line logs) each change is a line of its own.
void CConsoleHost::ShowPercent(int percent) {
    if (StopAsked()) return;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    if (m_percentListener) m_percentListener->Report(percent);
    if (m_percentInPlace) {
        const ProgressSample sample = Sample(percent);
        DrawLineInPlace(&sample);
    } else {
        PrintConsole(ConsoleStream::kOut, "%3d%%\n", percent);
    }
}

// The last percent is reported as the last block goes out, before the device
// has answered it; a success means the device took every byte, and the line
// left on the screen says so.
void CConsoleHost::ShowWholeImageTaken() {
    if (!m_percentInPlace || !m_percentLineOpen) return;
    ProgressSample sample = Sample(100);
    if (sample.bytesTotal >= 0) sample.bytesDone = sample.bytesTotal;
    DrawLineInPlace(&sample);
}

// Into a pipe or a file each step would be a line of its own, at every
// block: there the run log and --json tell the steps. On a console the
// progress line shows what the run is doing after its figures.
void CConsoleHost::ShowStep(const char* text) {
    if (!m_percentInPlace || text == nullptr || StopAsked()) return;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_step = text;
    if (m_lastPercent < 0) return DrawLineInPlace(nullptr);
    const ProgressSample sample = Sample(m_lastPercent);
    DrawLineInPlace(&sample);
}

void CConsoleHost::DrawLineInPlace(const ProgressSample* sample) {
    std::string line = sample != nullptr ? FormatProgressLine(*sample) : std::string();
    if (!m_step.empty()) line += (line.empty() ? "" : "  ") + m_step;
    // Within one row of the screen, or "\r" would go back to the wrong one.
    const int room = ConsoleColumns(ConsoleStream::kOut) - 1;
    int columns = 0;
    size_t fits = 0;
    while (fits < line.size()) {
        int width = 0;
        const size_t bytes = CharacterAt(line, fits, width);
        if (columns + width > room) break;
        columns += width;
        fits += bytes;
    }
    line.resize(fits);
    // Spaces over whatever the longer line before left on the screen.
    const int pad = m_percentLineColumns > columns ? m_percentLineColumns - columns : 0;
    PrintConsole(ConsoleStream::kOut, "\r%s%*s", line.c_str(), pad, "");
    m_percentLineColumns = columns;
    m_percentLineOpen = true;
}

void CConsoleHost::ShowOutcome(bool success, const char* text, int result, const char* reason) {
    if (success) m_succeeded = true;
    m_outcomeResult = result;
    m_outcomeShown = true;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_outcomeReason = !success && reason != nullptr ? reason : "";
    if (success) ShowWholeImageTaken();
    EndPercentLine();
    if (success) {
        PrintConsole(ConsoleStream::kOut, "%s\n", text);
    } else {
        PrintConsole(ConsoleStream::kErr, "%s (%d)\n", text, result);
        if (reason != nullptr && reason[0] != '\0') PrintConsole(ConsoleStream::kErr, "%s\n", reason);
    }
}

std::string CConsoleHost::OutcomeReason() const {
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_outcomeReason;
}

bool CConsoleHost::OutcomeResult(int& result) const {
    if (!m_outcomeShown) return false;
    result = m_outcomeResult;
    return true;
}

void CConsoleHost::EndPercentLine() {
    if (!m_percentLineOpen) return;
    m_percentLineOpen = false;
    m_percentLineColumns = 0;
    WriteConsoleText(ConsoleStream::kOut, "\n");
}
