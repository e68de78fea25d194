#include "cli/station/database/database_link.h"

#include <cctype>
#include <cstdio>

#include "cli/console_text.h"
#include "cli/station/database/database_platform.h"

namespace {

std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Calls `each(keyBegin, keyEnd, valueBegin, valueEnd)` for every KEY=VALUE
// of a connection string; a value in braces may hold ';' ("}}" is a brace).
template <typename Each>
void ForEachAttribute(const std::string& text, Each each) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t equals = text.find('=', at);
        if (equals == std::string::npos) return;
        size_t valueEnd = equals + 1;
        if (valueEnd < text.size() && text[valueEnd] == '{') {
            for (++valueEnd; valueEnd < text.size(); ++valueEnd) {
                if (text[valueEnd] != '}') continue;
                if (valueEnd + 1 < text.size() && text[valueEnd + 1] == '}') ++valueEnd;
                else break;
            }
            if (valueEnd < text.size()) ++valueEnd;
        }
        valueEnd = text.find(';', valueEnd);
        if (valueEnd == std::string::npos) valueEnd = text.size();
        each(at, equals, equals + 1, valueEnd);
        at = valueEnd + 1;
    }
}

bool IsPasswordKey(const std::string& key) {
    const std::string name = Lower(Trimmed(key));
    return name == "pwd" || name == "password";
}

bool HasPassword(const std::string& connection) {
    bool found = false;
    ForEachAttribute(connection, [&](size_t keyBegin, size_t keyEnd, size_t, size_t) {
        if (IsPasswordKey(connection.substr(keyBegin, keyEnd - keyBegin))) found = true;
    });
    return found;
}

bool ReadFirstLine(const std::string& path, std::string& line) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[4096];
    std::string text;
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 65536) text.append(buffer, got);
    const bool failed = ferror(file) != 0;
    fclose(file);  // result ignored: the file was only read
    if (failed) return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // Notepad's byte-order mark
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find('\n', begin);
        line = Trimmed(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (!line.empty() || end == std::string::npos) return true;
        begin = end + 1;
    }
}

bool TableMissing(const OdbcFailure& failure) {
    // 42S02 (ODBC's "base table not found"), 42P01 (PostgreSQL's).
    return failure.state == "42S02" || failure.state == "42P01";
}

// No server answered: none listens, the network is gone, or the login's
// time-out passed. A server that answered and refused (libpq-based drivers
// give its words after "FATAL:" under 08001; others give 28000) is no
// absence but a refusal.
bool ServerAway(const OdbcFailure& failure) {
    const bool unreachable = failure.state == "08001" || failure.state == "08S01" || failure.state == "HYT00";
    return unreachable && failure.text.find("FATAL") == std::string::npos;
}

}  // namespace

bool ConnectionFromArgument(const std::string& argument, std::string& connection, std::string& problem) {
    if (argument.empty() || argument[0] != '@') {
        if (HasPassword(argument)) {
            problem = "비밀번호를 명령줄에 쓰지 마십시오: @파일(주인만 읽을 수 있는 파일), DSN 또는 드라이버의 비밀번호 파일로 주십시오";
            return false;
        }
        connection = argument;
        return true;
    }
    const std::string path = argument.substr(1);
    if (!ConnectionFileIsPrivate(path, problem)) {
        problem = "연결 파일 " + NameAsText(path) + ": " + problem;
        return false;
    }
    if (!ReadFirstLine(path, connection) || connection.empty()) {
        problem = "연결 파일 " + NameAsText(path) + ": 읽을 수 없거나 연결 문자열이 없습니다";
        return false;
    }
    return true;
}

std::string MaskedConnection(const std::string& connection) {
    std::string masked;
    size_t copied = 0;
    ForEachAttribute(connection, [&](size_t keyBegin, size_t keyEnd, size_t valueBegin, size_t valueEnd) {
        if (!IsPasswordKey(connection.substr(keyBegin, keyEnd - keyBegin))) return;
        masked += connection.substr(copied, valueBegin - copied) + "***";
        copied = valueEnd;
    });
    return masked + connection.substr(copied);
}

bool CDatabaseLink::EnsureConnected(std::string& problem, bool& away) {
    away = false;
    if (m_session.Connected()) return true;
    OdbcFailure failure;
    if (!m_session.Connect(m_connection, failure)) {
        away = ServerAway(failure);
        problem = failure.text;
        return false;
    }
    m_dialect = DialectOf(m_session.DbmsName());
    if (m_bChecked || CheckTable(problem)) return true;
    m_session.Disconnect();
    return false;
}

DatabaseCheck CDatabaseLink::Check(std::string& problem) {
    bool away = false;
    if (EnsureConnected(problem, away)) return DatabaseCheck::kReady;
    return away ? DatabaseCheck::kAway : DatabaseCheck::kRefused;
}

bool CDatabaseLink::CheckTable(std::string& problem) {
    std::vector<std::string> columns;
    OdbcFailure failure;
    if (!m_session.ColumnNames(ColumnsQuery(m_table), columns, failure)) {
        if (!TableMissing(failure)) {
            problem = "표 " + m_table + "을(를) 읽지 못했습니다: " + failure.text;
            return false;
        }
        if (!m_bCreate) {
            problem = "표 " + m_table + "이(가) 없습니다 (--database-create를 주면 만듭니다): " + failure.text;
            return false;
        }
        OdbcFailure created;
        if (m_session.Execute(CreateTableStatement(m_table, m_dialect), created)) {
            m_bChecked = true;
            return true;
        }
        // Another station that started at the same moment may have made it
        // first: then it is checked as any table found there.
        OdbcFailure again;
        if (!m_session.ColumnNames(ColumnsQuery(m_table), columns, again)) {
            problem = "표 " + m_table + "을(를) 만들지 못했습니다: " + created.text;
            return false;
        }
    }
    const std::string mismatch = ColumnMismatch(columns);
    m_bChecked = mismatch.empty();
    if (!m_bChecked) problem = "표 " + m_table + "의 열이 kelcli의 열이 아닙니다: " + mismatch;
    return m_bChecked;
}

RowSending CDatabaseLink::Send(const std::map<std::string, std::string>& fields, std::string& problem) {
    bool away = false;
    if (!EnsureConnected(problem, away)) return RowSending::kFailed;
    OdbcFailure failure;
    if (m_session.Execute(InsertStatement(m_table, fields, m_dialect), failure)) return RowSending::kSent;
    // A row that went in before (its journal mark lost with a killed
    // station) refuses a second one by its key: then it is there.
    const auto runId = fields.find("run_id");
    std::string value;
    bool found = false;
    OdbcFailure lookup;
    if (runId != fields.end() && m_session.FirstValue(RowQuery(m_table, runId->second), value, found, lookup) && found)
        return RowSending::kAlreadyThere;
    problem = failure.text;
    // The connection may be what failed: the next attempt makes a new one.
    m_session.Disconnect();
    return RowSending::kFailed;
}
