// One connection to a database through the system's ODBC driver manager,
// loaded the first time a session is made. Every call is bounded: the login
// by SQL_ATTR_LOGIN_TIMEOUT, a request on an open connection by
// SQL_ATTR_CONNECTION_TIMEOUT, a statement by SQL_ATTR_QUERY_TIMEOUT, so a
// server that accepts and never answers cannot hold the caller for ever.
// Texts are UTF-8 on this side; a failure says the driver's own words
// (SQLSTATE and message). Used from one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "cli/station/database/sql_statement.h"

// The driver's account of a failure: "SQLSTATE 08001: ..." (in kelcli's text,
// as the console shows it) and the state alone.
struct OdbcFailure {
    std::string state;  // five characters, empty when the driver gave none
    std::string text;   // what to show: the state and the driver's message
    long native = 0;    // the driver's own error number
};

class COdbcSession {
public:
    explicit COdbcSession(unsigned timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}
    ~COdbcSession();
    COdbcSession(const COdbcSession&) = delete;
    COdbcSession& operator=(const COdbcSession&) = delete;

    // False with `failure` when the driver manager is missing (state empty)
    // or the driver refused.
    bool Connect(const std::string& connection, OdbcFailure& failure);
    void Disconnect();
    bool Connected() const { return m_dbc != nullptr; }
    // The database's product name as the driver tells it ("PostgreSQL").
    std::string DbmsName();

    bool Execute(const std::string& sql, OdbcFailure& failure);
    // Prepared, its values bound as text (SQL_C_WCHAR), then executed.
    bool Execute(const SqlStatement& statement, OdbcFailure& failure);
    // The names of the columns a query gives (without fetching a row).
    bool ColumnNames(const std::string& sql, std::vector<std::string>& names, OdbcFailure& failure);
    // The first column of the first row as text; `found` false when no row.
    bool FirstValue(const SqlStatement& query, std::string& value, bool& found, OdbcFailure& failure);
    // A transaction of several statements: autocommit off until it ends.
    bool Begin(OdbcFailure& failure);
    bool End(bool commit, OdbcFailure& failure);

private:
    class CStatement;
    bool Prepared(OdbcFailure& failure);

    const unsigned m_timeoutSeconds;
    void* m_env = nullptr;
    void* m_dbc = nullptr;
};

// Whether the driver manager can be loaded, with what to install if not.
bool OdbcAvailable(std::string& problem);

// UTF-8 and UTF-16 for the driver manager's W functions; bytes that are not
// UTF-8 become U+FFFD.
std::u16string Utf16Of(const std::string& utf8);
std::string Utf8Of(const std::u16string& utf16);
