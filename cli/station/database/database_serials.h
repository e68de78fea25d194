// Serial numbers that no two stations on one database ever give twice: a
// counter row per series (the series is named by its first number, FIRST)
// in the table kel_serials, counted up and read in one transaction, so the
// database's row lock orders every station's take.
#pragma once

#include <string>

#include "cli/station/database/odbc_session.h"

// The serial `count` numbers after `first`: its trailing decimal digits
// counted up, their width kept ("L3-000999" + 1 = "L3-001000"). False when
// `first` ends in no digit or the count outgrows the width.
bool SerialAfter(const std::string& first, long long count, std::string& serial);

class CDatabaseSerials {
public:
    CDatabaseSerials(const std::string& connection, const std::string& table, bool create)
        : m_connection(connection), m_table(table), m_bCreate(create), m_session(5) {}

    // Connects, and makes the counter table when it is missing and allowed.
    bool Check(std::string& problem);
    // The next number of the series that begins at `first`; false with the
    // driver's words when the database did not give one (no number is then
    // used: the unit does not start).
    bool Take(const std::string& first, std::string& serial, std::string& problem);

private:
    bool Connected(std::string& problem);
    bool CountUp(const std::string& series, long long& taken, OdbcFailure& failure);

    const std::string m_connection;
    const std::string m_table;
    const bool m_bCreate;
    bool m_bChecked = false;
    COdbcSession m_session;
};
