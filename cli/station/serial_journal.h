// The journal of the serial numbers a station has taken (beside its record,
// or --serial-journal FILE): a text file that holds which sequence it counts
// and one line per number taken, with the unit that took it. A number is
// taken under the file's lock (as the record's lines are written, so two
// stations sharing the journal never take one number), written and flushed
// to the disk before the unit's run starts, so a station killed at any point
// never gives that number again when it is started anew.
//
//   # kelcli serial journal
//   source counter L3-000998
//   L3-000998<TAB>run id<TAB>station<TAB>port<TAB>2027-01-03T14:00:00.000+09:00
//
// The n-th line after the header takes the sequence's n-th number; a line
// torn by a station killed while writing it still counts as taken.
#pragma once

#include <string>

#include "cli/station/record_storage.h"
#include "cli/station/serial_numbers.h"
#include "cli/station/serial_source.h"

enum class JournalOpening { kOpened, kCannotOpen, kNotAJournal, kOtherSequence };

class CSerialJournal : public ISerialSource {
public:
    // Opens (or begins) the journal at `path` for `sequence`. kOtherSequence
    // when the journal counts another sequence, with both in `problem`.
    JournalOpening Open(const std::string& path, const CSerialSequence& sequence, std::string& problem);
    // How many numbers were taken when it was opened or last taken from.
    unsigned long long Taken() const { return m_taken; }
    // The number the next Take gives, as far as this station knows (another
    // station may take it first); false when the sequence has run out.
    bool Next(std::string& serial) const { return m_sequence.At(m_taken, serial); }

    bool Take(const SerialTaker& taker, std::string& serial, std::string& reason) override;

private:
    // Counts the lines other stations wrote since this one last looked.
    bool CatchUp(long long size);

    CRecordStorage m_storage;
    CSerialSequence m_sequence;
    unsigned long long m_taken = 0;
    long long m_parsedTo = 0;  // the file's bytes counted so far
    bool m_bTornEnd = false;   // the file ends inside a line
};

// The journal a station keeps beside its record when none is given.
std::string JournalBesideRecord(const std::string& record);
