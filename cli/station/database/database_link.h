// The station's link to the line's database: the connection as the operator
// gave it (a connection string, DSN=NAME, or @FILE holding one), the check
// made before any unit starts, and one record line sent as one row.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cli/station/database/odbc_session.h"
#include "cli/station/database/unit_table.h"

// How long one attempt may take (the login, a statement): a database that
// is away is found out within this, beside the units.
const unsigned kDatabaseTimeoutSeconds = 5;

// The connection string from what --database gave: the text itself, or the
// first line of @FILE (which must be its owner's alone: it may hold the
// password). False with `problem` for a file that cannot be used, or a
// password written on the command line itself.
bool ConnectionFromArgument(const std::string& argument, std::string& connection, std::string& problem);

// The connection string fit to show: each password's value is "***".
std::string MaskedConnection(const std::string& connection);

enum class RowSending { kSent, kAlreadyThere, kFailed };
enum class DatabaseCheck { kReady, kAway, kRefused };

class CDatabaseLink {
public:
    CDatabaseLink(const std::string& connection, const std::string& table, bool create)
        : m_connection(connection), m_table(table), m_bCreate(create), m_session(kDatabaseTimeoutSeconds) {}

    // Connects and checks the table (creating it when missing and allowed).
    // kRefused with what the operator must read, in the driver's words: a
    // login or driver refused, a table that is not the units' table. kAway
    // when no server answered (stopped, network gone, a time-out): the
    // check is then made at the first connection that succeeds.
    DatabaseCheck Check(std::string& problem);
    // Sends one record line's fields (connecting again when the connection
    // was lost). A row whose run id is there already counts as sent.
    RowSending Send(const std::map<std::string, std::string>& fields, std::string& problem);
    const std::string& Table() const { return m_table; }

private:
    bool EnsureConnected(std::string& problem, bool& away);
    bool CheckTable(std::string& problem);

    const std::string m_connection;
    const std::string m_table;
    const bool m_bCreate;
    bool m_bChecked = false;
    COdbcSession m_session;
    SqlDialect m_dialect = SqlDialect::kStandard;
};
