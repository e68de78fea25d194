#include "cli/station/database/database_serials.h"

#include <cctype>
#include <cstdlib>

#include "cli/station/database/unit_table.h"

namespace {

std::string Literal(const std::string& text) {
    std::string literal = "'";
    for (char ch : text) {
        if (ch == '\'') literal += '\'';
        literal += ch;
    }
    return literal + "'";
}

std::string Quoted(const std::string& table) {
    const size_t dot = table.find('.');
    if (dot == std::string::npos) return "\"" + table + "\"";
    return "\"" + table.substr(0, dot) + "\".\"" + table.substr(dot + 1) + "\"";
}

bool TableMissing(const OdbcFailure& failure) { return failure.state == "42S02" || failure.state == "42P01"; }

}  // namespace

bool SerialAfter(const std::string& first, long long count, std::string& serial) {
    size_t digits = first.size();
    while (digits > 0 && isdigit(static_cast<unsigned char>(first[digits - 1]))) --digits;
    const size_t width = first.size() - digits;
    if (width == 0 || width > 18 || count < 0) return false;
    const long long start = std::strtoll(first.c_str() + digits, nullptr, 10);
    long long limit = 1;
    for (size_t i = 0; i < width; ++i) limit *= 10;
    if (count >= limit - start) return false;
    std::string number = std::to_string(start + count);
    serial = first.substr(0, digits) + std::string(width - number.size(), '0') + number;
    return true;
}

bool CDatabaseSerials::Connected(std::string& problem) {
    if (m_session.Connected()) return true;
    OdbcFailure failure;
    if (m_session.Connect(m_connection, failure)) return true;
    problem = failure.text;
    return false;
}

bool CDatabaseSerials::Check(std::string& problem) {
    if (!Connected(problem)) return false;
    OdbcFailure failure;
    bool found = false;
    std::string value;
    if (m_session.FirstValue("SELECT COUNT(*) FROM " + Quoted(m_table), value, found, failure)) {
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
        !m_session.FirstValue("SELECT COUNT(*) FROM " + Quoted(m_table), value, found, failure)) {
        problem = "일련번호 표 " + m_table + "을(를) 만들지 못했습니다: " + failure.text;
        return false;
    }
    m_bChecked = true;
    return true;
}

// The series' row counted up and read back in one transaction: the update
// holds the row until the commit, so no other station reads this count.
bool CDatabaseSerials::CountUp(const std::string& series, long long& taken, OdbcFailure& failure) {
    const std::string where = " WHERE \"series\" = " + Literal(series);
    // A series seen for the first time gets its row; two stations that add
    // it at once collide on its key, and the loser's row is there all the same.
    OdbcFailure added;
    m_session.Execute("INSERT INTO " + Quoted(m_table) + " (\"series\", \"taken\") SELECT " + Literal(series) +
                          ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + Quoted(m_table) + where + ")",
                      added);  // result ignored: the update below says whether the row is there
    if (!m_session.Begin(failure)) return false;
    std::string value;
    bool found = false;
    const bool counted = m_session.Execute("UPDATE " + Quoted(m_table) + " SET \"taken\" = \"taken\" + 1" + where,
                                           failure) &&
                         m_session.FirstValue("SELECT \"taken\" FROM " + Quoted(m_table) + where, value, found,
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

bool CDatabaseSerials::Take(const std::string& first, std::string& serial, std::string& problem) {
    if (!Connected(problem)) return false;
    if (!m_bChecked && !Check(problem)) return false;
    OdbcFailure failure;
    long long taken = 0;
    if (!CountUp(first, taken, failure)) {
        problem = failure.text;
        m_session.Disconnect();  // the next take connects again
        return false;
    }
    if (!SerialAfter(first, taken - 1, serial)) {
        problem = "일련번호가 " + first + "의 자릿수를 넘었습니다";
        return false;
    }
    return true;
}
