#include "cli/station/database/record_forwarding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli/console_text.h"
#include "cli/station/record_csv.h"

namespace {

// How long lines that could not be sent wait before the next try when no
// new line comes: a database back after a restart is found within this.
const unsigned kRetrySeconds = 3;

const char kTextCannotForward[] = "데이터베이스로 보낼 수 없습니다";

}  // namespace

std::string SentJournalPath(const std::string& recordPath) { return recordPath + ".sent"; }

bool CSentJournal::Open(const std::string& path) { return m_storage.Open(path); }

bool CSentJournal::Load(std::set<std::string>& sent) {
    if (!m_storage.Lock()) return false;
    long long size = 0;
    std::string text;
    const bool read = m_storage.Size(size) && m_storage.ReadAt(0, static_cast<size_t>(size), text);
    m_storage.Unlock();
    if (!read) return false;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();  // a mark torn by a kill: not a whole run id
        std::string id = text.substr(begin, end - begin);
        if (!id.empty() && id.back() == '\r') id.pop_back();
        if (ValidRunId(id)) sent.insert(id);
        begin = end + 1;
    }
    return true;
}

bool CSentJournal::Mark(const std::string& runId) {
    if (!m_storage.Lock()) return false;
    size_t written = 0;
    // A whole mark, or nothing that reads as one: its line ends only after it.
    const bool marked = m_storage.AppendAtEnd(runId + "\r\n", written);
    m_storage.Unlock();
    return marked;
}

bool UnsentRecordLines(const std::string& recordPath, const std::set<std::string>& sent,
                       std::vector<RecordFields>& unsent, std::string& problem) {
    CRecordStorage record;
    long long size = 0;
    std::string text;
    if (!record.Open(recordPath) || !record.Lock()) {
        problem = "기록 파일을 읽을 수 없습니다: " + NameAsText(recordPath);
        return false;
    }
    const bool read = record.Size(size) && record.ReadAt(0, static_cast<size_t>(size), text);
    record.Unlock();
    std::vector<std::string> columns;
    if (!read || !ColumnsOfRecordHeader(text, columns)) {
        problem = "kelcli의 기록 파일이 아닙니다: " + NameAsText(recordPath);
        return false;
    }
    if (std::find(columns.begin(), columns.end(), "run_id") == columns.end()) {
        problem = "기록 파일에 run_id 열이 없습니다 (이전 kelcli의 기록): 데이터베이스에는 새 기록 파일로 보내십시오: " +
                  NameAsText(recordPath);
        return false;
    }
    size_t begin = text.find('\n') + 1;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        if (end == std::string::npos) break;  // a line still being written, or torn: not a whole record line
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        if (!SplitCsvLine(line, fields) || fields.size() != columns.size()) continue;
        RecordFields row;
        for (size_t i = 0; i < columns.size(); ++i) row[columns[i]] = fields[i];
        if (ValidRunId(row["run_id"]) && sent.count(row["run_id"]) == 0) unsent.push_back(row);
    }
    return true;
}

CRecordForwarder::CRecordForwarder(std::unique_ptr<CDatabaseLink> link, std::unique_ptr<CSentJournal> journal,
                                   std::vector<RecordFields> waiting)
    : m_link(std::move(link)), m_journal(std::move(journal)), m_waiting(waiting.begin(), waiting.end()) {
    m_bNewLine = !m_waiting.empty();
    m_thread = std::thread([this] { Run(); });
}

CRecordForwarder::~CRecordForwarder() { Finish(); }

void CRecordForwarder::Add(RecordFields fields) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting.push_back(std::move(fields));
        m_bNewLine = true;
    }
    m_wake.notify_one();
}

int CRecordForwarder::Waiting() {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_waiting.size());
}

std::string CRecordForwarder::TakeNewProblem() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_bProblemNew) return std::string();
    m_bProblemNew = false;
    return m_problem;
}

void CRecordForwarder::Finish() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bFinishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

// The oldest waiting line; true when the database took it (or had it).
bool CRecordForwarder::SendFirst() {
    RecordFields first;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_waiting.empty()) return false;
        first = m_waiting.front();
    }
    std::string problem;
    const RowSending sending = m_link->Send(first, problem);
    std::lock_guard<std::mutex> hold(m_lock);
    if (sending == RowSending::kFailed) {
        // Said once for each new reason, not at every try.
        if (problem != m_problem) m_bProblemNew = true;
        m_problem = problem;
        return false;
    }
    // Result ignored: a mark that did not go in makes the line unsent in the
    // journal only; sent again, it is found there and counted as sent.
    m_journal->Mark(first["run_id"]);
    m_waiting.pop_front();
    m_problem.clear();
    return true;
}

void CRecordForwarder::Run() {
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait_for(hold, std::chrono::seconds(kRetrySeconds), [this] { return m_bNewLine || m_bFinishing; });
            m_bNewLine = false;
            finishing = m_bFinishing;
        }
        // In order, until one fails: the rest wait for the next try.
        while (SendFirst()) {
        }
        if (finishing) return;
    }
}

int ForwardRecord(const std::string& recordPath, const std::string& connectionArgument, const std::string& table,
                  bool create) {
    std::string connection, problem;
    CSentJournal journal;
    std::set<std::string> sent;
    std::vector<RecordFields> unsent;
    // A record that is not there is not made here (the storage would).
    FILE* exists = fopen(recordPath.c_str(), "rb");
    if (exists == nullptr) {
        PrintConsole(ConsoleStream::kErr, "%s: 기록 파일을 읽을 수 없습니다: %s\n", kTextCannotForward, NameAsText(recordPath).c_str());
        return 2;
    }
    fclose(exists);  // result ignored: only opened to see that it is there
    if (!ConnectionFromArgument(connectionArgument, connection, problem)) {
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextCannotForward, problem.c_str());
        return 2;
    }
    if (!journal.Open(SentJournalPath(recordPath)) || !journal.Load(sent)) {
        PrintConsole(ConsoleStream::kErr, "%s: 보낸 줄의 기록을 쓸 수 없습니다: %s\n", kTextCannotForward,
                     NameAsText(SentJournalPath(recordPath)).c_str());
        return 2;
    }
    if (!UnsentRecordLines(recordPath, sent, unsent, problem)) {
        PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextCannotForward, problem.c_str());
        return 2;
    }
    CDatabaseLink link(connection, table, create);
    if (link.Check(problem) != DatabaseCheck::kReady) {
        PrintConsole(ConsoleStream::kErr, "%s (%s): %s\n", kTextCannotForward, NameAsText(MaskedConnection(connection)).c_str(),
                     problem.c_str());
        return 2;
    }
    int sentNow = 0, already = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const RecordFields& row : unsent) {
        const RowSending sending = link.Send(row, problem);
        if (sending == RowSending::kFailed) break;
        // Result ignored: an unmarked line is found in the database next time.
        journal.Mark(row.at("run_id"));
        ++(sending == RowSending::kSent ? sentNow : already);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int left = static_cast<int>(unsent.size()) - sentNow - already;
    PrintConsole(ConsoleStream::kOut, "데이터베이스로 보냄: %d줄 (이미 있던 줄 %d), 남은 줄 %d, %.2f초\n", sentNow, already,
                 left, seconds);
    if (left == 0) return 0;
    PrintConsole(ConsoleStream::kErr, "%s: %s\n", kTextCannotForward, problem.c_str());
    return 1;
}
