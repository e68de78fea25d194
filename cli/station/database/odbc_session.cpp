#include "cli/station/database/odbc_session.h"

#include <mutex>

#include "cli/console_text.h"
#include "cli/station/database/database_platform.h"
#include "cli/station/database/odbc_api.h"
#include "cli/utf8_sequence.h"

namespace {

template <typename Entry>
bool Find(const char* name, Entry& entry, std::string& problem) {
    entry = reinterpret_cast<Entry>(OdbcEntry(name));
    if (entry != nullptr) return true;
    problem = std::string("ODBC 드라이버 관리자에 ") + name + "이(가) 없습니다: 다시 설치하십시오";
    return false;
}

bool FindAll(OdbcEntries& e, std::string& problem) {
    return OpenOdbcLibrary(problem) && Find("SQLAllocHandle", e.SQLAllocHandle, problem) &&
           Find("SQLFreeHandle", e.SQLFreeHandle, problem) && Find("SQLSetEnvAttr", e.SQLSetEnvAttr, problem) &&
           Find("SQLSetConnectAttrW", e.SQLSetConnectAttrW, problem) &&
           Find("SQLSetStmtAttrW", e.SQLSetStmtAttrW, problem) &&
           Find("SQLDriverConnectW", e.SQLDriverConnectW, problem) &&
           Find("SQLDisconnect", e.SQLDisconnect, problem) && Find("SQLExecDirectW", e.SQLExecDirectW, problem) &&
           Find("SQLPrepareW", e.SQLPrepareW, problem) && Find("SQLBindParameter", e.SQLBindParameter, problem) &&
           Find("SQLExecute", e.SQLExecute, problem) &&
           Find("SQLNumResultCols", e.SQLNumResultCols, problem) &&
           Find("SQLDescribeColW", e.SQLDescribeColW, problem) && Find("SQLFetch", e.SQLFetch, problem) &&
           Find("SQLGetData", e.SQLGetData, problem) && Find("SQLGetDiagRecW", e.SQLGetDiagRecW, problem) &&
           Find("SQLEndTran", e.SQLEndTran, problem) && Find("SQLGetInfoW", e.SQLGetInfoW, problem);
}

// The entries, looked up once for the process (from any thread).
const OdbcEntries* Entries(std::string& problem) {
    static std::once_flag once;
    static OdbcEntries entries;
    static bool found = false;
    static std::string why;
    std::call_once(once, [] { found = FindAll(entries, why); });
    problem = why;
    return found ? &entries : nullptr;
}

SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(&text[0]); }

OdbcFailure Diagnose(const OdbcEntries& odbc, SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
    OdbcFailure failure;
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle != nullptr &&
        SqlSucceeded(odbc.SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length))) {
        failure.state = Utf8Of(std::u16string(reinterpret_cast<const char16_t*>(state), 5));
        const size_t size = length < 0 ? 0 : (length < 1024 ? length : 1023);
        std::string words = Utf8Of(std::u16string(reinterpret_cast<const char16_t*>(message), size));
        // One line, as every message of the station is.
        for (char& ch : words)
            if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
        while (!words.empty() && words.back() == ' ') words.pop_back();
        failure.native = native;
        // In kelcli's own text, as every message it shows (the driver's are UTF-8 here).
        failure.text = "SQLSTATE " + failure.state + (native != 0 ? " (" + std::to_string(native) + ")" : "") + ": " +
                       NameAsText(words);
    } else {
        failure.text = fallback;
    }
    return failure;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::u16string Utf16Of(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = Utf8SequenceAt(utf8, i);
        if (length == 0) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        char32_t code = static_cast<unsigned char>(utf8[i]);
        if (length > 1) {
            code &= 0x3F >> (length - 1);
            for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

std::string Utf8Of(const std::u16string& utf16) {
    std::string out;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        if (code == 0) break;
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;  // a lone half of a pair
        }
        AppendUtf8(out, code);
    }
    return out;
}

bool OdbcAvailable(std::string& problem) { return Entries(problem) != nullptr; }

// A statement handle of the session's connection, freed in one place.
class COdbcSession::CStatement {
public:
    CStatement(const OdbcEntries& odbc, SQLHANDLE dbc, unsigned timeoutSeconds) : m_odbc(odbc) {
        if (!SqlSucceeded(odbc.SQLAllocHandle(kSqlHandleStmt, dbc, &m_stmt))) m_stmt = nullptr;
        // Result ignored: a driver without statement time-outs is still
        // bounded by the connection's.
        else odbc.SQLSetStmtAttrW(m_stmt, kSqlAttrQueryTimeout, reinterpret_cast<SQLPOINTER>(uintptr_t(timeoutSeconds)), kSqlIsUInteger);
    }
    ~CStatement() {
        if (m_stmt != nullptr) m_odbc.SQLFreeHandle(kSqlHandleStmt, m_stmt);  // result ignored: nothing holds it any more
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool Run(const SqlStatement& statement, OdbcFailure& failure) {
        if (m_stmt == nullptr) {
            failure.text = "ODBC 문장 핸들을 만들지 못했습니다";
            return false;
        }
        std::u16string text = Utf16Of(statement.text);
        const SQLINTEGER length = static_cast<SQLINTEGER>(text.size());
        SQLRETURN result = kSqlSuccess;
        if (statement.values.empty()) {
            result = m_odbc.SQLExecDirectW(m_stmt, Wide(text), length);
        } else if (!SqlSucceeded(m_odbc.SQLPrepareW(m_stmt, Wide(text), length)) || !Bind(statement.values)) {
            failure = Diagnose(m_odbc, kSqlHandleStmt, m_stmt, "ODBC 문장을 준비하지 못했습니다");
            return false;
        } else {
            result = m_odbc.SQLExecute(m_stmt);
        }
        if (SqlSucceeded(result) || result == kSqlNoData) return true;
        failure = Diagnose(m_odbc, kSqlHandleStmt, m_stmt, "ODBC 문장이 실패했습니다");
        return false;
    }
    SQLHANDLE Handle() const { return m_stmt; }
    OdbcFailure Failure(const char* fallback) const { return Diagnose(m_odbc, kSqlHandleStmt, m_stmt, fallback); }

private:
    // Each value as UTF-16 text, kept here until the statement is freed: the
    // driver reads the buffers when the statement executes.
    bool Bind(const std::vector<SqlValue>& values) {
        m_texts.assign(values.size(), std::u16string());
        m_indicators.assign(values.size(), 0);
        for (size_t i = 0; i < values.size(); ++i) {
            m_texts[i] = values[i].null ? std::u16string() : Utf16Of(values[i].text);
            const SQLLEN bytes = static_cast<SQLLEN>(m_texts[i].size() * sizeof(char16_t));
            m_indicators[i] = values[i].null ? kSqlNullData : bytes;
            m_texts[i].push_back(u'\0');  // a buffer even for the empty text
            const SQLULEN characters = m_texts[i].size() > 1 ? m_texts[i].size() - 1 : 1;
            if (!SqlSucceeded(m_odbc.SQLBindParameter(m_stmt, static_cast<SQLUSMALLINT>(i + 1), kSqlParamInput,
                                                      kSqlCWchar, kSqlWvarchar, characters, 0, Wide(m_texts[i]),
                                                      bytes + static_cast<SQLLEN>(sizeof(char16_t)),
                                                      &m_indicators[i])))
                return false;
        }
        return true;
    }

    const OdbcEntries& m_odbc;
    SQLHANDLE m_stmt = nullptr;
    std::vector<std::u16string> m_texts;
    std::vector<SQLLEN> m_indicators;
};

COdbcSession::~COdbcSession() { Disconnect(); }

bool COdbcSession::Connect(const std::string& connection, OdbcFailure& failure) {
    Disconnect();
    std::string problem;
    const OdbcEntries* odbc = Entries(problem);
    if (odbc == nullptr) {
        failure = OdbcFailure{std::string(), problem};
        return false;
    }
    if (!SqlSucceeded(odbc->SQLAllocHandle(kSqlHandleEnv, nullptr, &m_env))) {
        m_env = nullptr;
        failure = OdbcFailure{std::string(), "ODBC 환경을 만들지 못했습니다"};
        return false;
    }
    if (!SqlSucceeded(odbc->SQLSetEnvAttr(m_env, kSqlAttrOdbcVersion, reinterpret_cast<SQLPOINTER>(kSqlOvOdbc3), 0)) ||
        !SqlSucceeded(odbc->SQLAllocHandle(kSqlHandleDbc, m_env, &m_dbc))) {
        m_dbc = nullptr;
        failure = Diagnose(*odbc, kSqlHandleEnv, m_env, "ODBC 연결 핸들을 만들지 못했습니다");
        Disconnect();
        return false;
    }
    const SQLPOINTER timeout = reinterpret_cast<SQLPOINTER>(uintptr_t(m_timeoutSeconds));
    // Results ignored: a driver that knows no such limit is still tried; the
    // login limit is the one every driver manager passes on.
    odbc->SQLSetConnectAttrW(m_dbc, kSqlAttrLoginTimeout, timeout, kSqlIsUInteger);
    odbc->SQLSetConnectAttrW(m_dbc, kSqlAttrConnectionTimeout, timeout, kSqlIsUInteger);
    std::u16string text = Utf16Of(connection);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const SQLRETURN result = odbc->SQLDriverConnectW(m_dbc, nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()),
                                                     completed, 1024, &completedLength, kSqlDriverNoPrompt);
    if (SqlSucceeded(result)) return true;
    failure = Diagnose(*odbc, kSqlHandleDbc, m_dbc, "데이터베이스에 연결하지 못했습니다");
    odbc->SQLFreeHandle(kSqlHandleDbc, m_dbc);  // result ignored: never connected
    m_dbc = nullptr;
    Disconnect();
    return false;
}

void COdbcSession::Disconnect() {
    std::string problem;
    const OdbcEntries* odbc = Entries(problem);
    if (odbc == nullptr) return;
    // Results ignored: a connection that is already broken is let go all the same.
    if (m_dbc != nullptr) {
        odbc->SQLDisconnect(m_dbc);
        odbc->SQLFreeHandle(kSqlHandleDbc, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env != nullptr) {
        odbc->SQLFreeHandle(kSqlHandleEnv, m_env);
        m_env = nullptr;
    }
}

bool COdbcSession::Prepared(OdbcFailure& failure) {
    if (m_dbc != nullptr) return true;
    failure = OdbcFailure{std::string(), "데이터베이스에 연결되어 있지 않습니다"};
    return false;
}

std::string COdbcSession::DbmsName() {
    std::string problem;
    const OdbcEntries* odbc = Entries(problem);
    if (odbc == nullptr || m_dbc == nullptr) return std::string();
    SQLWCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!SqlSucceeded(odbc->SQLGetInfoW(m_dbc, kSqlDbmsName, name, sizeof name, &length))) return std::string();
    return Utf8Of(std::u16string(reinterpret_cast<const char16_t*>(name), 127));
}

bool COdbcSession::Execute(const std::string& sql, OdbcFailure& failure) {
    return Execute(SqlStatement{sql, {}}, failure);
}

bool COdbcSession::Execute(const SqlStatement& sql, OdbcFailure& failure) {
    std::string problem;
    if (!Prepared(failure)) return false;
    CStatement statement(*Entries(problem), m_dbc, m_timeoutSeconds);
    return statement.Run(sql, failure);
}

bool COdbcSession::ColumnNames(const std::string& sql, std::vector<std::string>& names, OdbcFailure& failure) {
    std::string problem;
    if (!Prepared(failure)) return false;
    const OdbcEntries& odbc = *Entries(problem);
    CStatement statement(odbc, m_dbc, m_timeoutSeconds);
    if (!statement.Run(SqlStatement{sql, {}}, failure)) return false;
    SQLSMALLINT count = 0;
    if (!SqlSucceeded(odbc.SQLNumResultCols(statement.Handle(), &count))) {
        failure = statement.Failure("열의 수를 읽지 못했습니다");
        return false;
    }
    names.clear();
    for (SQLSMALLINT column = 1; column <= count; ++column) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SqlSucceeded(odbc.SQLDescribeColW(statement.Handle(), static_cast<SQLUSMALLINT>(column), name, 256,
                                               &length, &type, &size, &digits, &nullable))) {
            failure = statement.Failure("열의 이름을 읽지 못했습니다");
            return false;
        }
        names.push_back(Utf8Of(std::u16string(reinterpret_cast<const char16_t*>(name), 255)));
    }
    return true;
}

bool COdbcSession::FirstValue(const SqlStatement& sql, std::string& value, bool& found, OdbcFailure& failure) {
    std::string problem;
    if (!Prepared(failure)) return false;
    const OdbcEntries& odbc = *Entries(problem);
    CStatement statement(odbc, m_dbc, m_timeoutSeconds);
    if (!statement.Run(sql, failure)) return false;
    const SQLRETURN fetched = odbc.SQLFetch(statement.Handle());
    found = fetched != kSqlNoData;
    if (!found) return true;
    if (!SqlSucceeded(fetched)) {
        failure = statement.Failure("행을 읽지 못했습니다");
        return false;
    }
    SQLWCHAR text[256] = {};
    SQLLEN indicator = 0;
    if (!SqlSucceeded(odbc.SQLGetData(statement.Handle(), 1, kSqlCWchar, text, sizeof text, &indicator))) {
        failure = statement.Failure("값을 읽지 못했습니다");
        return false;
    }
    value = indicator == kSqlNullData ? std::string() : Utf8Of(std::u16string(reinterpret_cast<const char16_t*>(text), 255));
    return true;
}

bool COdbcSession::Begin(OdbcFailure& failure) {
    std::string problem;
    if (!Prepared(failure)) return false;
    const OdbcEntries& odbc = *Entries(problem);
    if (SqlSucceeded(odbc.SQLSetConnectAttrW(m_dbc, kSqlAttrAutocommit, reinterpret_cast<SQLPOINTER>(kSqlAutocommitOff),
                                             kSqlIsUInteger)))
        return true;
    failure = Diagnose(odbc, kSqlHandleDbc, m_dbc, "트랜잭션을 시작하지 못했습니다");
    return false;
}

bool COdbcSession::End(bool commit, OdbcFailure& failure) {
    std::string problem;
    if (!Prepared(failure)) return false;
    const OdbcEntries& odbc = *Entries(problem);
    const bool ended = SqlSucceeded(odbc.SQLEndTran(kSqlHandleDbc, m_dbc, commit ? kSqlCommit : kSqlRollback));
    if (!ended) failure = Diagnose(odbc, kSqlHandleDbc, m_dbc, "트랜잭션을 끝내지 못했습니다");
    // Result ignored: the next statement's failure would say the same.
    odbc.SQLSetConnectAttrW(m_dbc, kSqlAttrAutocommit, reinterpret_cast<SQLPOINTER>(kSqlAutocommitOn), kSqlIsUInteger);
    return ended;
}
