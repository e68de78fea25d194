// Serial numbers that no two stations on one database ever give twice: a
// counter row per series (named by the sequence's first number) in the table
// kel_serials, counted up and read back in one transaction, so the
// database's row lock orders every station's take. Each number taken is
// also written, and flushed, into a local journal beside the record
// (RECORD.serials-db: the number, run id, station, port and time, one a
// line) before the unit starts.
#pragma once

#include <string>

#include "cli/station/database/odbc_session.h"
#include "cli/station/record_storage.h"
#include "cli/station/serial_numbers.h"
#include "cli/station/serial_source.h"

// The local journal of the numbers a station took from the database.
std::string DatabaseSerialJournalPath(const std::string& record);

class CDatabaseSerials : public ISerialSource {
public:
    CDatabaseSerials(const std::string& connection, const std::string& table, bool create,
                     const CSerialSequence& sequence, const std::string& series)
        : m_connection(connection), m_table(table), m_bCreate(create), m_sequence(sequence), m_series(series),
          m_session(5) {}

    // Connects, makes the counter table when it is missing and allowed, and
    // opens the local journal at `journalPath`; false with why.
    bool Open(const std::string& journalPath, std::string& problem);
    // The next number of the series; false with the driver's words when the
    // database did not give one (the unit then does not start).
    // A connection or count that failed passes (the next take connects
    // again, bounded by the session's time-out); running out of digits or a
    // journal that cannot be written does not.
    bool Take(const SerialTaker& taker, std::string& serial, std::string& reason) override;
    bool FailurePasses() const override { return m_bAway; }

private:
    bool Connected(std::string& problem);
    bool CheckTable(std::string& problem);
    bool CountUp(long long& taken, OdbcFailure& failure);

    const std::string m_connection;
    const std::string m_table;
    const bool m_bCreate;
    const CSerialSequence m_sequence;
    const std::string m_series;
    bool m_bChecked = false;
    bool m_bAway = false;  // the last take failed on the database, not here
    COdbcSession m_session;
    CRecordStorage m_journal;
};
