#include "cli/station/station_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/version.h"
#include "cli/console_text.h"
#include "cli/exit_status.h"
#include "cli/image_check.h"
#include "cli/image_digest.h"
#include "cli/json_events.h"
#include "cli/random_id.h"
#include "cli/run_platform.h"
#include "cli/station/database/database_link.h"
#include "cli/station/database/database_serials.h"
#include "cli/station/database/record_forwarding.h"
#include "cli/station/port_list.h"
#include "cli/station/port_slot.h"
#include "cli/station/port_watch.h"
#include "cli/station/record_csv.h"
#include "cli/station/record_file.h"
#include "cli/station/serial_journal.h"
#include "cli/station/station_clock.h"
#include "cli/station/console_front.h"
#include "cli/station/station_interrupt.h"
#include "cli/station/station_system.h"
#include "cli/station/trigger_keys.h"
#include "cli/station/unit_process.h"
#include "cli/station/unit_status.h"
#include "cli/stop_request_byte.h"
#include "download/download_texts.h"
#include "download/failure_reasons.h"
#include "transfer/serial_download.h"

namespace {

// How often the system's port list is read in automatic mode, and how often
// the console's lines are drawn.
const unsigned long long kPortPollMs = 500;
const unsigned long long kRefreshMs = 200;

const char kTextRecordNotWritten[] = "기록 파일을 쓸 수 없습니다";
const char kTextRecordNotARecord[] =
    "kelcli의 기록 파일이 아닙니다 (첫 줄이 kelcli의 머리줄이 아닙니다): 다른 파일 이름을 주십시오";
const char kTextRecordIsLog[] = "기록 파일과 로그 파일이 같은 파일입니다: 서로 다른 파일을 주십시오";
const char kTextRecordWriteFailed[] = "기록 파일에 쓰지 못했습니다 (그 줄은 기록에서 지웠습니다)";
const char kTextRecordBegunAgain[] =
    "기록 파일이 지워졌거나 다른 파일로 바뀌어, 그 이름으로 기록을 새로 시작했습니다 (머리줄부터)";
const char kTextRecordFull[] = "디스크(또는 할당량, 파일 크기 제한)에 자리가 없습니다";
const char kTextRecordSystemError[] = "시스템 오류 %lu";
const char kTextUnrecordedUnits[] = "기록 파일에 줄이 없는 장치 %d대 (결과는 위에 있습니다):";
const char kTextRepeatedPort[] = "같은 포트가 두 번 주어졌습니다: %s 와(과) %s 는 같은 장치입니다";
const char kTextImageRefused[] = "이미지 파일로 보낼 수 없습니다";
const char kTextImageGone[] = "이미지 파일을 읽을 수 없어 스테이션을 끝냅니다 (다음 장치도 모두 실패합니다)";
const char kTextNoProcess[] = "kelcli를 시작하지 못했습니다";
const char kTextNoEndReport[] = "kelcli가 결과를 알리지 않고 끝났습니다";
const char kTextNoDatabase[] = "데이터베이스를 쓸 수 없습니다";
const char kTextDatabaseLine[] = "데이터베이스: 표 %s (%s), 보내지 않은 줄 %d";
const char kTextDatabaseAway[] = "데이터베이스에 보내지 못했습니다 (줄은 기록 파일에 있고, 다시 보냅니다)";
const char kTextDatabaseWaiting[] =
    "데이터베이스에 보내지 않은 줄 %d: 기록 파일에 있습니다. 나중에 보내려면: kelcli --forward --record FILE --database CONNECTION";
const char kTextSerialsFromDatabase[] = "일련번호: 데이터베이스의 카운터(kel_serials)에서 받습니다, 첫 번호";
const char kTextWatching[] = "자동 모드: 포트를 기다립니다 (끝내려면 Ctrl+C)";
const char kTextStopping[] = "중단: 진행 중인 장치의 마무리를 기다립니다 (바로 끝내려면 Ctrl+C)";
const char kTextTriggerEnded[] = "입력이 끝났습니다: 진행 중인 장치가 끝나면 스테이션을 끝냅니다";
const char kTextJournalNotUsable[] = "일련번호 기록부를 쓸 수 없습니다";
const char kTextJournalNotAJournal[] = "kelcli의 일련번호 기록부가 아닙니다: 다른 파일 이름을 주십시오";
const char kTextJournalOtherSequence[] = "일련번호 기록부가 다른 일련번호로 시작되었습니다";
const char kTextJournalIsOtherFile[] = "일련번호 기록부가 기록 파일이나 로그 파일과 같은 파일입니다";
const char kTextSerialListNotRead[] = "일련번호 목록을 읽을 수 없습니다";
const char kTextSerialsTooFew[] = "일련번호가 포트 수만큼 남아 있지 않습니다";
const char kTextSerialsOut[] = "일련번호가 없어 더 이상 장치를 시작하지 않습니다";
const char kTextSerialLine[] = "일련번호: 다음 번호 %s  (기록부 %s, 이미 %llu개 씀)";
// A list longer than any line makes in years: a bigger file is the wrong file.
const size_t kSerialListLimit = 64 * 1024 * 1024;

// What a unit's reader thread hands the station: a line of its output, or
// its end with the exit status.
// What the trigger's reader thread hands the station: the starts asked for
// (slot numbers, kAllSlots for Enter) and the end of the input.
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
    LocalTime endTime;
    UnitIdentity identity;   // run id, serial number, slot
    std::string bootLine;    // the line its device answered the boot check with
    std::string checkMode;     // as the unit told it
    bool timesReported = false;  // the unit told its own times
    UnitTimesEvent times;
    CUnitProcess process;
    std::thread reader;
    bool started = false;       // its kelcli process was started
    bool endReported = false;   // it told its end on the unit channel
    bool jsonEndWritten = false;  // --json: its own end object went out
};

// The serial counter's table in the schema of the units' table.
std::string SerialTableBeside(const std::string& unitsTable) {
    const size_t dot = unitsTable.find('.');
    return (dot == std::string::npos ? std::string() : unitsTable.substr(0, dot + 1)) + "kel_serials";
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class CStation {
public:
    // `unitProgram`: the kelcli each unit runs in; empty: this program.
    CStation(const StationOptions& options, IStationFront& front, const std::string& unitProgram)
        : m_options(options), m_ownProgram(unitProgram), m_front(front) {}
    int Run();

private:
    bool Prepare();
    bool PrepareRecord();
    bool PrepareDatabase();
    void SendToDatabase(const std::string& line);
    bool PrepareSerials();
    bool OpenJournal(const CSerialSequence& sequence, const std::string& path);
    bool OpenDatabaseSerials(const CSerialSequence& sequence);
    bool Refuse(const std::string& reason, const char* key);
    bool TakeSerial(RunningUnit& unit, std::string& reason);
    RunIdentity JsonIdentity(const RunningUnit& unit) const;
    void StartUnit(const std::string& port);
    void PushUnstartedUnit(int id, const std::string& reason);
    void CheckImageStillThere(const UnitStatus& failed);
    void Handle(const UnitMessage& message);
    void FinishUnit(int id, int exitStatus);
    void WriteRecord(const RunningUnit& unit, const LocalTime& endTime);
    std::string DescribeRecordError() const;
    void InterruptAll();
    bool StartTrigger();
    void HandleTrigger(int slot);
    void TakeTriggerKeys();
    bool SlotRunning(const std::string& port) const;
    void ShowReadySlots();
    void Refresh(unsigned long long now);
    int ExitStatus() const;

    const StationOptions& m_options;
    ImageDigest m_image;
    std::string m_imagePath;    // full path, for the record
    std::string m_stationName;  // for the record
    std::string m_computerName;  // for the record, asked once
    std::string m_ownProgram;
    CRecordFile m_record;
    std::unique_ptr<CRecordForwarder> m_forwarder;  // with --database
    std::string m_connection;  // --database's connection string, once read
    bool m_bRecordFailed = false;
    std::vector<std::string> m_unrecorded;  // the units whose line the record could not take
    bool m_bImageGone = false;
    std::unique_ptr<ISerialSource> m_serials;  // null: the units have no serial numbers
    bool m_bSerialsOut = false;  // the source gave none: no more units start
    IStationFront& m_front;
    CMessageQueue m_queue;
    std::map<int, std::unique_ptr<RunningUnit>> m_running;
    std::vector<UnitStatus> m_finished;  // the units that did not pass
    int m_nNextId = 0;
    StationTotals m_totals;
    unsigned long long m_startMs = 0;
    unsigned long long m_firstUnitStartMs = 0;
    std::unique_ptr<CPortWatch> m_watch;
    bool m_bInterruptForwarded = false;
    bool m_bTriggerOpen = false;  // trigger key: the front end takes the operator's starts
    bool m_bTriggerEnded = false;
};

// Says why the station does not start (on the console, and to a program
// reading --json); always false.
bool CStation::Refuse(const std::string& reason, const char* key) {
    m_front.Refused(reason);
    if (m_options.json) EmitJson(JsonStationRefusedLine(m_stationName, reason, key));
    return false;
}

bool CStation::Prepare() {
    m_computerName = ComputerName();
    m_stationName = m_options.station.empty() ? m_computerName : m_options.station;
    std::string first, second;
    if (!FindRepeatedPort(m_options.ports, first, second)) {
        char text[512];
        snprintf(text, sizeof text, kTextRepeatedPort, first.c_str(), second.c_str());
        return Refuse(text, "repeated_port");
    }
    // Before hashing it: an image no unit can send is refused at once, for
    // every port.
    const int sizeRefusal = ImageSizeRefusal(ImageFileSize(m_options.file.c_str()));
    if (sizeRefusal != 0)
        return Refuse(std::string(kTextImageRefused) + ": " + NameAsText(m_options.file) + "\n" +
                          DescribeSerialFailure(sizeRefusal, SerialRunFacts()),
                      sizeRefusal == DOWNLOAD_EMPTY_FILE ? "file_empty" : "file_too_large");
    if (!DigestImageFile(m_options.file.c_str(), m_image))
        return Refuse(std::string(kTextFileNotFound) + "\n" +
                          DescribeFileNotFoundAt(NameAsText(FullNameOf(m_options.file))),
                      "file_not_found");
    const std::string mismatch = ImageMismatch(m_options.expectSha256, m_image, false);
    if (!mismatch.empty()) return Refuse(mismatch, ImageMismatchKey(false));
    m_imagePath = FullPathOf(m_options.file);
    if (m_ownProgram.empty()) m_ownProgram = OwnProgramPath();
    // A unit that could not be recorded is not flashed, nor one whose
    // number could be given twice or written over code.
    if (!PrepareRecord() || !PrepareDatabase()) return false;
    if (!PrepareSerials()) return false;
    StationFacts facts;
    facts.name = m_stationName;
    facts.imagePath = m_imagePath;
    facts.imageSize = static_cast<long long>(m_image.size);
    facts.imageSha256 = m_image.sha256;
    m_front.Started(facts);
    return true;
}

bool CStation::PrepareRecord() {
    if (m_options.record.empty()) return true;
    const char* refusal = nullptr;
    // The log's lines would be mixed into the record's.
    if (!m_options.log.empty() && SameExistingFile(m_options.log, m_options.record)) refusal = kTextRecordIsLog;
    else
        switch (m_record.Open(m_options.record)) {
            case RecordOpening::kOpened: return true;
            case RecordOpening::kNotARecord: refusal = kTextRecordNotARecord; break;
            case RecordOpening::kCannotOpen: break;
        }
    const std::string why = std::string(kTextRecordNotWritten) + ": " + NameAsText(m_options.record);
    return Refuse(why + "\n" + (refusal != nullptr ? std::string(refusal) : DescribeRecordError()), "record_not_usable");
}

// The numbers the options give, checked against the image's field and the
// ports, then the journal of those taken: all before any unit starts.
bool CStation::PrepareSerials() {
    if (!m_options.Numbered()) return true;
    CSerialSequence sequence;
    std::string problem;
    if (!m_options.serialList.empty()) {
        std::string text;
        long long size = ImageFileSize(m_options.serialList.c_str());
        if (size < 0 || size > static_cast<long long>(kSerialListLimit) ||
            !ReadImageBytesAt(m_options.serialList.c_str(), 0, static_cast<size_t>(size), text, size))
            return Refuse(std::string(kTextSerialListNotRead) + ": " + NameAsText(m_options.serialList),
                          "serial_list_not_read");
        if (!sequence.TakeList(text, problem)) return Refuse(problem, "serial_list_refused");
    } else if (!sequence.CountFrom(m_options.serialFirst, problem)) {
        return Refuse(problem, "serial_first_refused");
    }
    // Every number it can give must fit the field as text.
    // (A counter's numbers all have its first one's length and letters.)
    const bool counter = !m_options.serialFirst.empty();
    std::string serial;
    for (unsigned long long i = 0; sequence.At(i, serial); ++i) {
        problem = SerialTextProblem(serial, m_options.serialAt);
        if (!problem.empty()) return Refuse(problem, "serial_does_not_fit");
        if (counter) break;
    }
    if (m_options.serialAt.Given()) {
        const char* key = nullptr;
        problem = SerialFieldInFileProblem(m_options.file, m_options.serialAt, key);
        if (!problem.empty()) return Refuse(problem, key);
    }
    // A counter with the line's database: the database gives the numbers.
    if (counter && !m_options.database.empty()) return OpenDatabaseSerials(sequence);
    const std::string path =
        m_options.serialJournal.empty() ? JournalBesideRecord(m_options.record) : m_options.serialJournal;
    return OpenJournal(sequence, path);
}

bool CStation::OpenJournal(const CSerialSequence& sequence, const std::string& path) {
    const std::string named = std::string(kTextJournalNotUsable) + ": " + NameAsText(path);
    for (const std::string* other : {&m_options.record, &m_options.log})
        if (!other->empty() && SameExistingFile(path, *other))
            return Refuse(named + "\n" + kTextJournalIsOtherFile, "serial_journal_not_usable");
    std::unique_ptr<CSerialJournal> journal(new CSerialJournal);
    std::string problem;
    switch (journal->Open(path, sequence, problem)) {
        case JournalOpening::kOpened: break;
        case JournalOpening::kCannotOpen: return Refuse(named, "serial_journal_not_usable");
        case JournalOpening::kNotAJournal:
            return Refuse(named + "\n" + kTextJournalNotAJournal, "serial_journal_not_usable");
        case JournalOpening::kOtherSequence:
            return Refuse(named + "\n" + kTextJournalOtherSequence + ": " + problem, "serial_journal_other_sequence");
    }
    // A list of ports is flashed at once: each needs a number now.
    std::string next, last;
    const unsigned long long needed = m_options.watch ? 1 : m_options.ports.size();
    if (!journal->Next(next) || !sequence.At(journal->Taken() + needed - 1, last))
        return Refuse(std::string(kTextSerialsTooFew) + " (" + NameAsText(path) + ")", "serials_run_out");
    char line[512];
    snprintf(line, sizeof line, kTextSerialLine, next.c_str(), NameAsText(path).c_str(), journal->Taken());
    m_front.Notice(line);
    m_serials = std::move(journal);
    return true;
}

// The counter row in the database, checked before any unit: a station that
// could not number its units never starts one.
bool CStation::OpenDatabaseSerials(const CSerialSequence& sequence) {
    std::unique_ptr<CDatabaseSerials> serials(new CDatabaseSerials(
        m_connection, SerialTableBeside(m_options.databaseTable), m_options.databaseCreate, sequence,
        m_options.serialFirst));
    const std::string journal = m_options.serialJournal.empty() ? DatabaseSerialJournalPath(m_options.record)
                                                                 : m_options.serialJournal;
    std::string problem;
    if (!serials->Open(journal, problem))
        return Refuse(std::string(kTextNoDatabase) + ": " + NameAsText(MaskedConnection(m_connection)) + ": " + problem,
                      "database_refused");
    m_front.Notice(std::string(kTextSerialsFromDatabase) + ": " + NameAsText(m_options.serialFirst));
    m_serials = std::move(serials);
    return true;
}

// The unit's number, taken for good before its kelcli starts (and so before
// its device hears anything).
bool CStation::TakeSerial(RunningUnit& unit, std::string& reason) {
    if (!m_serials) return true;
    const SerialTaker taker{unit.identity.runId, m_stationName, unit.status.port, FormatIso8601(unit.startTime)};
    if (m_serials->Take(taker, unit.identity.serial, reason)) return true;
    unit.identity.serial.clear();
    // A source away for a moment costs this unit its start (its slot says
    // why); the next unit asks again.
    if (m_serials->FailurePasses()) return false;
    if (!m_bSerialsOut) m_front.Notice(std::string(kTextSerialsOut) + ": " + reason);
    m_bSerialsOut = true;
    return false;
}

// Before any unit: the database is reached and its table is the units'
// table, so a station that could not store its rows there never starts.
bool CStation::PrepareDatabase() {
    if (m_options.database.empty()) return true;
    std::string connection, problem;
    const std::vector<std::string>& columns = m_record.Columns();
    std::set<std::string> sent;
    std::vector<RecordFields> waiting;
    std::unique_ptr<CSentJournal> journal(new CSentJournal);
    std::unique_ptr<CDatabaseLink> link;
    if (!ConnectionFromArgument(m_options.database, connection, problem)) {
    } else if (std::find(columns.begin(), columns.end(), "run_id") == columns.end()) {
        problem = "기록 파일에 run_id 열이 없습니다 (이전 kelcli의 기록): 새 기록 파일을 주십시오: " + NameAsText(m_options.record);
    } else if (!journal->Open(SentJournalPath(m_options.record)) || !journal->Load(sent)) {
        problem = "보낸 줄의 기록을 쓸 수 없습니다: " + NameAsText(SentJournalPath(m_options.record));
    } else if (UnsentRecordLines(m_options.record, sent, waiting, problem)) {
        link.reset(new CDatabaseLink(connection, m_options.databaseTable, m_options.databaseCreate));
        switch (link->Check(problem)) {
            case DatabaseCheck::kReady: break;
            case DatabaseCheck::kAway:
                // Nothing is lost: every line waits in the record until it is back.
                m_front.Notice(std::string(kTextDatabaseAway) + ": " + problem);
                break;
            case DatabaseCheck::kRefused:
                problem = NameAsText(MaskedConnection(connection)) + ": " + problem;
                link.reset();
                break;
        }
    }
    if (!link) return Refuse(std::string(kTextNoDatabase) + ": " + problem, "database_refused");
    m_connection = connection;
    char line[1024];
    snprintf(line, sizeof line, kTextDatabaseLine, m_options.databaseTable.c_str(),
             NameAsText(MaskedConnection(connection)).c_str(),
             static_cast<int>(waiting.size()));
    m_front.Notice(line);
    // Lines an earlier station left unsent go first, in the record's order.
    m_forwarder.reset(new CRecordForwarder(std::move(link), std::move(journal), std::move(waiting)));
    return true;
}

// The line as the record holds it, read back field by field: the row has
// exactly the record's texts.
void CStation::SendToDatabase(const std::string& line) {
    if (!m_forwarder) return;
    std::vector<std::string> fields;
    if (!SplitCsvLine(line.substr(0, line.size() - 2), fields) || fields.size() != m_record.Columns().size()) return;
    RecordFields row;
    for (size_t i = 0; i < fields.size(); ++i) row[m_record.Columns()[i]] = fields[i];
    m_forwarder->Add(std::move(row));
}

// Why the record refused its last step, in the operator's words.
std::string CStation::DescribeRecordError() const {
    char code[64];
    snprintf(code, sizeof code, kTextRecordSystemError, m_record.LastError());
    if (m_record.LastErrorMeansFull()) return std::string(kTextRecordFull) + " (" + code + ")";
    return code;
}

void CStation::StartUnit(const std::string& port) {
    const int id = m_nNextId++;
    std::unique_ptr<RunningUnit> unit(new RunningUnit);
    unit->status.port = port;
    unit->status.startMs = SteadyMilliseconds();
    unit->startTime = NowLocalTime();
    if (m_firstUnitStartMs == 0) m_firstUnitStartMs = unit->status.startMs;
    if (!NewRunId(unit->identity.runId)) unit->identity.runId.clear();  // a unit without an id rather than none
    unit->identity.slot = PortSlot(port);
    unit->status.slot = unit->identity.slot;
    unit->identity.station = m_stationName;
    RunningUnit* raw = unit.get();
    m_running[id] = std::move(unit);
    std::string refusal = kTextNoProcess;
    if (!TakeSerial(*raw, refusal) ||
        !raw->process.Start(m_ownProgram, UnitArguments(m_options, port, m_image.sha256, raw->identity))) {
        PushUnstartedUnit(id, refusal);
        return;
    }
    raw->status.serial = raw->identity.serial;
    raw->started = true;
    raw->reader = std::thread([this, id, raw] {
        std::string line;
        while (raw->process.ReadLine(line)) m_queue.Push(UnitMessage{id, false, line, 0});
        m_queue.Push(UnitMessage{id, true, std::string(), raw->process.WaitForExit()});
    });
}

// A unit that could not start ends as a failed unit, also in automatic
// mode (its port is not the cause), with `reason` on its line.
void CStation::PushUnstartedUnit(int id, const std::string& reason) {
    const UnitEndEvent end{kExitDownloadFailed, kNoDownloadResult, {}, reason};
    std::string line = FormatUnitEndLine(end);
    line.pop_back();  // as a unit's reader hands on its lines: without the line break
    m_queue.Push(UnitMessage{id, false, line, 0});
    m_queue.Push(UnitMessage{id, true, std::string(), kExitDownloadFailed});
}

bool CStation::StartTrigger() {
    std::string problem;
    if (!m_front.OpenStarts(problem)) return Refuse(problem, "no_trigger_input");
    m_bTriggerOpen = true;
    ShowReadySlots();
    return true;
}

// The starts the operator asked for since the last look, then the end of
// the input once it has come.
void CStation::TakeTriggerKeys() {
    if (!m_bTriggerOpen || m_bTriggerEnded) return;
    std::vector<int> starts;
    bool ended = false;
    m_front.TakeStarts(starts, ended);
    for (int slot : starts) HandleTrigger(slot);
    if (!ended) return;
    m_bTriggerEnded = true;
    if (!m_running.empty()) m_front.Notice(kTextTriggerEnded);
}

bool CStation::SlotRunning(const std::string& port) const {
    for (const auto& entry : m_running)
        if (entry.second->status.port == port) return true;
    return false;
}

// Which slots a key would start now, by their numbers.
void CStation::ShowReadySlots() {
    std::vector<bool> ready;
    for (const std::string& port : m_options.ports) ready.push_back(!SlotRunning(port));
    m_front.SlotsReady(m_options.ports, ready);
}

// A start the operator asked for: every slot not running, or one; a slot
// under way, or one the list does not have, is left as it is.
void CStation::HandleTrigger(int slot) {
    if (StationInterrupted() || m_bImageGone || m_bSerialsOut) return;
    bool started = false;
    for (size_t i = 0; i < m_options.ports.size(); ++i) {
        if ((slot != kAllSlots && static_cast<int>(i) + 1 != slot) || SlotRunning(m_options.ports[i])) continue;
        StartUnit(m_options.ports[i]);
        started = true;
    }
    if (started) ShowReadySlots();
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
            m_front.UnitStarted(unit.status);
            break;
        case UnitLineKind::kImage:
            ParseUnitImageLine(message.line, unit.status.image);  // known to parse: it is kImage
            break;
        case UnitLineKind::kProgress:
            ApplyProgress(unit.status, progress, SteadyMilliseconds());
            m_front.UnitProgressed(unit.status);
            break;
        case UnitLineKind::kEnd:
            unit.status.end = end;
            unit.endReported = true;
            break;
        case UnitLineKind::kBoot:
            ParseUnitBootLine(message.line, unit.bootLine);  // known to parse: it is kBoot
            break;
        case UnitLineKind::kCheckMode:
            ParseUnitCheckModeLine(message.line, unit.checkMode);  // known to parse: it is kCheckMode
            break;
        case UnitLineKind::kTimes:
            unit.timesReported = ParseUnitTimesLine(message.line, unit.times);
            break;
        case UnitLineKind::kOther:
            // The unit's JSON lines (--json) go out as they are; its other
            // texts are its own: its end line says what counts.
            if (m_options.json && IsJsonLine(message.line)) {
                EmitJson(message.line + "\n");
                if (IsJsonEndLine(message.line)) unit.jsonEndWritten = true;
            }
            break;
    }
}

void CStation::FinishUnit(int id, int exitStatus) {
    std::unique_ptr<RunningUnit> unit = std::move(m_running[id]);
    m_running.erase(id);
    if (unit->reader.joinable()) unit->reader.join();
    UnitEndEvent end = unit->status.end;
    if (!unit->endReported) {
        end.reason = kTextNoEndReport;  // it died, or was ended from outside
        end.result = 0;
    }
    end.exitStatus = JudgedExitStatus(unit->endReported, exitStatus);
    // Every unit is one try, counted and recorded, also one whose port would
    // not open: automatic mode tries its port again only once it has gone
    // and come back.
    unit->endTime = NowLocalTime();
    ApplyEnd(unit->status, end, SteadyMilliseconds(), m_bInterruptForwarded);
    // A program reading the JSON lines gets one end for every unit, also for
    // one whose kelcli could not start or died without its own.
    if (m_options.json && !unit->jsonEndWritten) {
        EmitJson(JsonUnitLostLine(unit->status.port, unit->started ? &exitStatus : nullptr, end.reason,
                                  unit->status.progress, (unit->status.endMs - unit->status.startMs) / 1000.0,
                                  JsonIdentity(*unit)));
    }
    CountUnit(m_totals, unit->status, m_firstUnitStartMs);
    // Recorded before the screen shows its end: a PASS the operator sees is
    // a line of the record already.
    WriteRecord(*unit, unit->endTime);
    m_front.UnitEnded(unit->status);
    // Kept for the summary, which names only these: a shift of passes keeps
    // nothing but its count.
    if (unit->status.phase != UnitPhase::kPassed) m_finished.push_back(unit->status);
    if (unit->status.phase == UnitPhase::kFailed) CheckImageStillThere(unit->status);
    if (m_options.triggerKey && !m_bTriggerEnded && !StationInterrupted()) ShowReadySlots();
}

// A unit that failed without reading the image may have failed for want of
// it: when the station cannot read it either, every later unit would fail the
// same way, and the station ends.
void CStation::CheckImageStillThere(const UnitStatus& failed) {
    if (failed.image.size >= 0 || m_bImageGone) return;
    ImageDigest now;
    if (DigestImageFile(m_options.file.c_str(), now)) return;
    m_bImageGone = true;
    m_front.Notice(std::string(kTextImageGone) + ": " + NameAsText(m_options.file));
}

// A unit that wrote no end object of its own, as its record line tells it.
RunIdentity CStation::JsonIdentity(const RunningUnit& unit) const {
    RunIdentity identity;
    identity.checkMode = unit.checkMode;
    identity.runId = unit.identity.runId;
    identity.serial = unit.identity.serial;
    identity.operatorName = m_options.operatorName;
    identity.lot = m_options.lot;
    identity.slot = unit.identity.slot;
    identity.station = m_stationName;
    identity.imageFileSha256 = m_image.sha256;
    identity.bootLine = unit.bootLine;
    // The unit's own times where it told them, as its record line has them.
    identity.startedAt = FormatIso8601(unit.timesReported ? LocalTimeAt(unit.times.startUnixMs) : unit.startTime);
    identity.endedAt = FormatIso8601(unit.timesReported ? LocalTimeAt(unit.times.endUnixMs) : unit.endTime);
    identity.sent.size = unit.status.image.size;
    identity.sent.sha256 = unit.status.image.sha256;
    return identity;
}

void CStation::WriteRecord(const RunningUnit& unit, const LocalTime& endTime) {
    if (m_options.record.empty()) return;
    const UnitStatus& status = unit.status;
    RecordEntry entry;
    // The unit's own times where it told them: the station may have read its
    // lines late (held up, stopped), and its reading is not the unit's.
    entry.start = unit.timesReported ? LocalTimeAt(unit.times.startUnixMs) : unit.startTime;
    entry.end = unit.timesReported ? LocalTimeAt(unit.times.endUnixMs) : endTime;
    entry.port = status.port;  // names from the command line are UTF-8 already
    entry.image = FileName(m_options.file);
    entry.imagePath = m_imagePath;
    // What this unit read and sent, as it said; nothing when it read nothing.
    entry.imageSize = status.image.size;
    entry.imageSha256 = status.image.sha256;
    entry.speed = m_options.speed;
    entry.hasResult = status.end.result != kNoDownloadResult && unit.endReported;
    entry.result = status.end.result;
    entry.outcome = status.phase == UnitPhase::kPassed    ? RecordOutcome::kPass
                    : status.phase == UnitPhase::kStopped ? RecordOutcome::kStopped
                                                          : RecordOutcome::kFail;
    entry.reason = AnsiToUtf8(status.end.reason);
    entry.seconds = unit.timesReported ? unit.times.durationUs / 1e6 : (status.endMs - status.startMs) / 1000.0;
    entry.bytesAcknowledged = status.progress.bytesAcknowledged;
    entry.resends = status.progress.resends;
    entry.version = KEL_VERSION_TEXT;
    entry.station = m_stationName;  // UTF-8, as the names
    entry.computer = m_computerName;
    entry.checkMode = unit.checkMode;
    entry.runId = unit.identity.runId;
    entry.serial = unit.identity.serial;
    entry.operatorName = m_options.operatorName;
    entry.lot = m_options.lot;
    entry.slot = unit.identity.slot;
    entry.imageFileSha256 = m_image.sha256;
    entry.bootLine = unit.bootLine;
    // The local record first: a line that is not there is not sent either.
    switch (m_record.Append(entry)) {
        case RecordAppending::kAppended:
            SendToDatabase(FormatRecordLine(entry, m_record.Columns()));
            break;
        case RecordAppending::kBegunAgain:
            m_front.Notice(std::string(kTextRecordBegunAgain) + ": " + NameAsText(m_options.record));
            SendToDatabase(FormatRecordLine(entry, m_record.Columns()));
            break;
        case RecordAppending::kFailed: {
            // Said for every line lost, with its unit: the operator can write
            // down what the record misses.
            m_bRecordFailed = true;
            const std::string unitName = status.port + " " + FormatIso8601(entry.start);
            m_unrecorded.push_back(unitName);
            m_front.Notice(status.port + ": " + kTextRecordWriteFailed + ", " + DescribeRecordError() + ": " +
                             NameAsText(m_options.record));
            break;
        }
    }
}

void CStation::InterruptAll() {
    const char request = StopRequestByte(StationStopRequest());
    for (auto& entry : m_running) entry.second->process.Interrupt(request);
}

void CStation::Refresh(unsigned long long now) {
    if (m_forwarder) {
        m_totals.databaseWaiting = m_forwarder->Waiting();
        const std::string problem = m_forwarder->TakeNewProblem();
        if (!problem.empty()) m_front.Notice(std::string(kTextDatabaseAway) + ": " + problem);
    }
    std::vector<const UnitStatus*> running;
    for (const auto& entry : m_running) running.push_back(&entry.second->status);
    m_front.Refresh(running, m_totals, now);
}

int CStation::ExitStatus() const {
    if (m_bImageGone) return kExitNotStarted;
    if (m_totals.failed > 0 || m_totals.stopped > 0 || m_bRecordFailed) return kExitDownloadFailed;
    return kExitSuccess;
}

int CStation::Run() {
    if (!Prepare()) return kExitNotStarted;
    m_startMs = SteadyMilliseconds();
    unsigned long long lastPoll = 0;
    if (m_options.watch) {
        m_watch.reset(new CPortWatch(m_options.ports, CurrentSerialPorts(m_options.ports)));
        m_front.Notice(kTextWatching);
        lastPoll = m_startMs;
        for (const std::string& port : m_watch->Update(CurrentSerialPorts(m_options.ports))) StartUnit(port);
    } else if (m_options.triggerKey) {
        // No port is opened until the operator asks.
        if (!StartTrigger()) return kExitNotStarted;
    } else {
        for (const std::string& port : m_options.ports) StartUnit(port);
    }
    unsigned long long lastRefresh = 0;
    for (;;) {
        if (StationInterrupted() && !m_bInterruptForwarded) {
            m_bInterruptForwarded = true;
            if (!m_running.empty()) m_front.Notice(kTextStopping);
            InterruptAll();
        }
        const unsigned long long now = SteadyMilliseconds();
        const bool taking = !StationInterrupted() && !m_bImageGone && !m_bSerialsOut;
        if (m_watch && taking && now - lastPoll >= kPortPollMs) {
            lastPoll = now;
            for (const std::string& port : m_watch->Update(CurrentSerialPorts(m_options.ports))) StartUnit(port);
        }
        // Automatic mode and the trigger wait for more units while they may come.
        const bool waiting = m_watch || (m_options.triggerKey && !m_bTriggerEnded);
        if (m_running.empty() && (!waiting || !taking)) break;
        if (now - lastRefresh >= kRefreshMs) {
            lastRefresh = now;
            Refresh(now);
        }
        for (const UnitMessage& message : m_queue.TakeAll(kRefreshMs)) Handle(message);
        TakeTriggerKeys();
    }
    if (m_bTriggerOpen) m_front.CloseStarts();
    if (!m_unrecorded.empty()) {
        char head[160];
        snprintf(head, sizeof head, kTextUnrecordedUnits, static_cast<int>(m_unrecorded.size()));
        m_front.Notice(head);
        for (const std::string& unit : m_unrecorded) m_front.Notice("  " + unit);
    }
    // One last try at what waits for the database, bounded by its time-out.
    if (m_forwarder) m_forwarder->Finish();
    const unsigned long long end = SteadyMilliseconds();
    Refresh(end);
    if (m_totals.databaseWaiting > 0) {
        char line[256];
        snprintf(line, sizeof line, kTextDatabaseWaiting, m_totals.databaseWaiting);
        m_front.Notice(line);
        Refresh(end);
    }
    m_front.Summary(m_finished, m_totals);
    return ExitStatus();
}

}  // namespace

int RunStation(const StationOptions& options, IStationFront& front, const std::string& unitProgram) {
    CStation station(options, front, unitProgram);
    return station.Run();
}

int RunStation(const StationOptions& options) {
    // Not fatal: without it Ctrl+C ends the station the default way, and the
    // units with it.
    InstallStationInterrupt();
    CConsoleFront console;
    return RunStation(options, console, std::string());
}
