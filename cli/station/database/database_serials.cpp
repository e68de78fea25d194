#include "cli/station/database/database_serials.h"

#include <cctype>
#include <cstdlib>

#include "cli/console_text.h"

#include "cli/station/database/unit_table.h"

namespace {

std::string Quoted(const std::string& table) {
    const size_t dot = table.find('.');
    if (dot == std::string::npos) return "\"" + table + "\"";
    return "\"" + table.substr(0, dot) + "\".\"" + table.substr(dot + 1) + "\"";
}

bool TableMissing(const OdbcFailure& failure) { return failure.state == "42S02" || failure.state == "42P01"; }

}  // namespace

std::string DatabaseSerialJournalPath(const std::string& record) { return record + ".serials-db"; }

bool CDatabaseSerials::Connected(std::string& problem) {
    if (m_session.Connected()) return true;
    OdbcFailure failure;
    if (m_session.Connect(m_connection, failure)) return true;
    problem = failure.text;
    return false;
}

bool CDatabaseSerials::CheckTable(std::string& problem) {
    OdbcFailure failure;
    bool found = false;
    std::string value;
    if (m_session.FirstValue(SqlStatement{"SELECT COUNT(*) FROM " + Quoted(m_table), {}}, value, found, failure)) {
        m_bChecked = true;
        return true;
    }
    if (!TableMissing(failure) || !m_bCreate) {
        problem = "일련번호 표 " + m_table + "을(를) 읽지 못했습니다" +
                  std::string(m_bCreate ? "" : " (--database-create를 주면 만듭니다)") + ": " + failure.text;
        return false;
    }
    // A station that started at the same moment may have made it first.
    if (!m_session.Execute("CREATE TABLE " + Quoted(m_table) +
                               " (\"series\" VARCHAR(200) NOT NULL PRIMARY KEY, \"taken\" BIGINT NOT NULL)",
                           failure) &&
        !m_session.FirstValue(SqlStatement{"SELECT COUNT(*) FROM " + Quoted(m_table), {}}, value, found, failure)) {
        problem = "일련번호 표 " + m_table + "을(를) 만들지 못했습니다: " + failure.text;
        return false;
    }
    m_bChecked = true;
    return true;
}


// The series' row counted up and read back in one transaction: the update
// holds the row until the commit, so no other station reads this count.
bool CDatabaseSerials::CountUp(long long& taken, OdbcFailure& failure) {
    // The series' name is bound, never written into the statement.
    const std::string where = " WHERE \"series\" = ?";
    const SqlValue series{m_series, false};
    // A series seen for the first time gets its row; two stations that add
    // it at once collide on its key, and the loser's row is there all the same.
    OdbcFailure added;
    m_session.Execute(SqlStatement{"INSERT INTO " + Quoted(m_table) +
                                       " (\"series\", \"taken\") SELECT CAST(? AS VARCHAR(200)), 0 WHERE NOT EXISTS "
                                       "(SELECT 1 FROM " + Quoted(m_table) + where + ")",
                                   {series, series}},
                      added);  // result ignored: the update below says whether the row is there
    if (!m_session.Begin(failure)) return false;
    std::string value;
    bool found = false;
    const bool counted =
        m_session.Execute(SqlStatement{"UPDATE " + Quoted(m_table) + " SET \"taken\" = \"taken\" + 1" + where, {series}},
                          failure) &&
        m_session.FirstValue(SqlStatement{"SELECT \"taken\" FROM " + Quoted(m_table) + where, {series}}, value, found,
                             failure);
    if (!counted || !found) {
        OdbcFailure rollback;
        m_session.End(false, rollback);  // result ignored: the count was not taken either way
        if (counted) failure = OdbcFailure{std::string(), "일련번호의 줄이 없습니다"};
        return false;
    }
    if (!m_session.End(true, failure)) return false;
    taken = std::strtoll(value.c_str(), nullptr, 10);
    return true;
}

bool CDatabaseSerials::Open(const std::string& journalPath, std::string& problem) {
    if (!m_journal.Open(journalPath)) {
        problem = "일련번호 기록부를 쓸 수 없습니다: " + NameAsText(journalPath);
        return false;
    }
    return Connected(problem) && CheckTable(problem);
}

bool CDatabaseSerials::Take(const SerialTaker& taker, std::string& serial, std::string& reason) {
    OdbcFailure failure;
    long long taken = 0;
    m_bAway = true;  // until the database has given the number
    if (!Connected(reason) || (!m_bChecked && !CheckTable(reason))) return false;
    if (!CountUp(taken, failure)) {
        reason = failure.text;
        m_session.Disconnect();  // the next take connects again
        return false;
    }
    m_bAway = false;
    if (taken < 1 || !m_sequence.At(static_cast<unsigned long long>(taken - 1), serial)) {
        reason = "일련번호가 " + NameAsText(m_series) + "부터 셀 수 있는 자릿수를 넘었습니다";
        return false;
    }
    // Taken for good in the database; the local journal says so too before
    // the unit starts (a number it lacks was still used up there).
    const std::string line = serial + "\t" + taker.runId + "\t" + taker.station + "\t" + taker.port + "\t" +
                             taker.takenAt + "\n";
    size_t written = 0;
    const bool locked = m_journal.Lock();
    const bool kept = locked && m_journal.AppendAtEnd(line, written) && m_journal.Flush();
    if (locked) m_journal.Unlock();
    if (!kept) {
        reason = "일련번호 " + NameAsText(serial) + "을(를) 기록부에 쓰지 못했습니다 (그 번호는 쓰지 않습니다)";
        return false;
    }
    return true;
}
