#include "cli/station/station_run.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/version.h"
#include "cli/console_text.h"
#include "cli/image_digest.h"
#include "cli/json_events.h"
#include "cli/run_platform.h"
#include "cli/station/port_list.h"
#include "cli/station/port_watch.h"
#include "cli/station/record_csv.h"
#include "cli/station/record_file.h"
#include "cli/station/station_clock.h"
#include "cli/station/station_display.h"
#include "cli/station/station_interrupt.h"
#include "cli/station/unit_process.h"
#include "cli/station/unit_status.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"

namespace {

enum StationExit { kAllPassed = 0, kSomeFailed = 1, kNotStarted = 2 };

// kelcli's exit status for a run that could not start (a port not opened),
// and for one that failed.
const int kUnitNotStarted = 2;
const int kUnitFailed = 1;
// How often the system's port list is read in automatic mode, and how often
// the console's lines are drawn.
const unsigned long long kPortPollMs = 500;
const unsigned long long kRefreshMs = 200;

const char kTextRecordNotWritten[] = "기록 파일을 쓸 수 없습니다";
const char kTextRecordWriteFailed[] = "기록 파일에 쓰지 못했습니다";
const char kTextNoProcess[] = "kelcli를 시작하지 못했습니다";
const char kTextNoEndReport[] = "kelcli가 결과를 알리지 않고 끝났습니다";
const char kTextWatching[] = "자동 모드: 포트를 기다립니다 (끝내려면 Ctrl+C)";
const char kTextStopping[] = "중단: 진행 중인 장치의 마무리를 기다립니다 (바로 끝내려면 Ctrl+C)";

// What a unit's reader thread hands the station: a line of its output, or
// its end with the exit status.
struct UnitMessage {
    int unit;
    bool ended;
    std::string line;
    int exitStatus;
};

class CMessageQueue {
public:
    void Push(UnitMessage message) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_messages.push_back(std::move(message));
        }
        m_ready.notify_one();
    }
    // Everything there now, waiting up to `waitMs` for the first.
    std::deque<UnitMessage> TakeAll(unsigned long long waitMs) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ready.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return !m_messages.empty(); });
        std::deque<UnitMessage> taken;
        taken.swap(m_messages);
        return taken;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<UnitMessage> m_messages;
};

struct RunningUnit {
    UnitStatus status;
    LocalTime startTime;
    CUnitProcess process;
    std::thread reader;
    bool endReported = false;
};

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class CStation {
public:
    explicit CStation(const StationOptions& options) : m_options(options) {}
    int Run();

private:
    bool Prepare();
    void StartUnit(const std::string& port);
    void Handle(const UnitMessage& message);
    void FinishUnit(int id, int exitStatus);
    void WriteRecord(const RunningUnit& unit, const LocalTime& endTime);
    void InterruptAll();
    void Refresh(unsigned long long now);
    int ExitStatus() const;

    const StationOptions& m_options;
    ImageDigest m_image;
    CRecordFile m_record;
    bool m_bRecordFailed = false;
    CStationDisplay m_display;
    CMessageQueue m_queue;
    std::map<int, std::unique_ptr<RunningUnit>> m_running;
    std::vector<UnitStatus> m_finished;
    int m_nNextId = 0;
    int m_nPassed = 0;
    int m_nFailed = 0;
    unsigned long long m_startMs = 0;
    std::unique_ptr<CPortWatch> m_watch;
    bool m_bInterruptForwarded = false;
};

bool CStation::Prepare() {
    if (!DigestImageFile(m_options.file.c_str(), m_image)) {
        PrintConsole(ConsoleStream::kErr, "%s\n%s\n", kTextFileNotFound,
                     DescribeFileNotFoundAt(NameAsText(FullNameOf(m_options.file))).c_str());
        return false;
    }
    // A unit that could not be recorded is not flashed.
    if (!m_options.record.empty() && !m_record.Open(m_options.record, RecordHeaderLine())) {
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextRecordNotWritten, NameAsText(m_options.record).c_str());
        return false;
    }
    return true;
}

void CStation::StartUnit(const std::string& port) {
    const int id = m_nNextId++;
    std::unique_ptr<RunningUnit> unit(new RunningUnit);
    unit->status.port = port;
    unit->status.startMs = SteadyMilliseconds();
    unit->startTime = NowLocalTime();
    RunningUnit* raw = unit.get();
    m_running[id] = std::move(unit);
    if (!raw->process.Start(OwnProgramPath(), UnitArguments(m_options, port))) {
        // A failed unit, also in automatic mode: its port is not the cause.
        const UnitEndEvent end{kUnitFailed, kUnitNoResult, {}, kTextNoProcess};
        m_queue.Push(UnitMessage{id, false, FormatUnitEndLine(end), 0});
        m_queue.Push(UnitMessage{id, true, std::string(), kUnitFailed});
        return;
    }
    raw->reader = std::thread([this, id, raw] {
        std::string line;
        while (raw->process.ReadLine(line)) m_queue.Push(UnitMessage{id, false, line, 0});
        m_queue.Push(UnitMessage{id, true, std::string(), raw->process.WaitForExit()});
    });
}

void CStation::Handle(const UnitMessage& message) {
    auto found = m_running.find(message.unit);
    if (found == m_running.end()) return;
    RunningUnit& unit = *found->second;
    if (message.ended) {
        FinishUnit(message.unit, message.exitStatus);
        return;
    }
    UnitProgressEvent progress;
    UnitEndEvent end;
    switch (ParseUnitLine(message.line, progress, end)) {
        case UnitLineKind::kOpened:
            m_display.UnitStarted(unit.status);
            break;
        case UnitLineKind::kProgress:
            ApplyProgress(unit.status, progress, SteadyMilliseconds());
            m_display.UnitProgressed(unit.status);
            break;
        case UnitLineKind::kEnd:
            unit.status.end = end;
            unit.endReported = true;
            break;
        case UnitLineKind::kOther:
            // The unit's JSON lines (--json) go out as they are; its other
            // texts are its own: its end line says what counts.
            if (m_options.json && IsJsonLine(message.line)) EmitJson(message.line + "\n");
            break;
    }
}

void CStation::FinishUnit(int id, int exitStatus) {
    std::unique_ptr<RunningUnit> unit = std::move(m_running[id]);
    m_running.erase(id);
    if (unit->reader.joinable()) unit->reader.join();
    UnitEndEvent end = unit->status.end;
    if (!unit->endReported && exitStatus != kUnitNotStarted) {
        end.reason = kTextNoEndReport;  // it died, or was ended from outside
        end.result = 0;
    }
    end.exitStatus = exitStatus;
    // In automatic mode a port that would not open is no unit: it may be
    // there before it is ready, or taken by another program for a moment.
    if (m_watch && exitStatus == kUnitNotStarted && unit->endReported) {
        m_watch->RetryLater(unit->status.port);
        return;
    }
    const LocalTime endTime = NowLocalTime();
    ApplyEnd(unit->status, end, SteadyMilliseconds());
    (unit->status.phase == UnitPhase::kPassed ? m_nPassed : m_nFailed)++;
    m_display.UnitEnded(unit->status);
    WriteRecord(*unit, endTime);
    m_finished.push_back(unit->status);
}

void CStation::WriteRecord(const RunningUnit& unit, const LocalTime& endTime) {
    if (m_options.record.empty()) return;
    const UnitStatus& status = unit.status;
    RecordEntry entry;
    entry.start = unit.startTime;
    entry.end = endTime;
    entry.port = status.port;
    entry.image = FileName(m_options.file);  // a name from the command line: UTF-8 already
    entry.imageSize = m_image.size;
    entry.imageSha256 = m_image.sha256;
    entry.speed = m_options.speed;
    entry.hasResult = status.end.result != kUnitNoResult && unit.endReported;
    entry.result = status.end.result;
    entry.passed = status.phase == UnitPhase::kPassed;
    entry.reason = AnsiToUtf8(status.end.reason);
    entry.seconds = (status.endMs - status.startMs) / 1000.0;
    entry.bytesAcknowledged = status.progress.bytesAcknowledged;
    entry.resends = status.progress.resends;
    entry.version = KEL_VERSION_TEXT;
    if (!m_record.Append(FormatRecordLine(entry)) && !m_bRecordFailed) {
        m_bRecordFailed = true;
        m_display.Notice(std::string(kTextRecordWriteFailed) + ": " + m_options.record);
    }
}

void CStation::InterruptAll() {
    for (auto& entry : m_running) entry.second->process.Interrupt();
}

void CStation::Refresh(unsigned long long now) {
    std::vector<const UnitStatus*> running;
    for (const auto& entry : m_running) running.push_back(&entry.second->status);
    m_display.Refresh(running, m_nPassed, m_nFailed, now - m_startMs, now);
}

int CStation::ExitStatus() const {
    if (m_nFailed > 0 || m_bRecordFailed) return kSomeFailed;
    return kAllPassed;
}

int CStation::Run() {
    if (!Prepare()) return kNotStarted;
    // Not fatal: without it Ctrl+C ends the station the default way, and the
    // units with it.
    InstallStationInterrupt();
    m_startMs = SteadyMilliseconds();
    unsigned long long lastPoll = 0;
    if (m_options.watch) {
        m_watch.reset(new CPortWatch(m_options.ports, CurrentSerialPorts(m_options.ports)));
        m_display.Notice(kTextWatching);
        lastPoll = m_startMs;
        for (const std::string& port : m_watch->Update(CurrentSerialPorts(m_options.ports))) StartUnit(port);
    } else {
        for (const std::string& port : m_options.ports) StartUnit(port);
    }
    unsigned long long lastRefresh = 0;
    for (;;) {
        if (StationInterrupted() && !m_bInterruptForwarded) {
            m_bInterruptForwarded = true;
            if (!m_running.empty()) m_display.Notice(kTextStopping);
            InterruptAll();
        }
        const unsigned long long now = SteadyMilliseconds();
        if (m_watch && !StationInterrupted() && now - lastPoll >= kPortPollMs) {
            lastPoll = now;
            for (const std::string& port : m_watch->Update(CurrentSerialPorts(m_options.ports))) StartUnit(port);
        }
        if (m_running.empty() && (!m_watch || StationInterrupted())) break;
        if (now - lastRefresh >= kRefreshMs) {
            lastRefresh = now;
            Refresh(now);
        }
        for (const UnitMessage& message : m_queue.TakeAll(kRefreshMs)) Handle(message);
    }
    const unsigned long long end = SteadyMilliseconds();
    Refresh(end);
    m_display.Summary(m_finished, end - m_startMs);
    return ExitStatus();
}

}  // namespace

int RunStation(const StationOptions& options) {
    CStation station(options);
    return station.Run();
}
