// Where a station's units take their serial numbers from. A number is taken
// for good when a unit's run is about to start, before anything is sent to
// its device, and it is never given to another unit, by this station or any
// other that shares the source, also after a stop and a new start: a unit
// that then fails or is stopped has used its number up. The journal beside
// the record is one source (cli/station/serial_journal.h); a database shared
// by the line's stations is another.
#pragma once

#include <string>

// Who takes a number: kept beside it, so a number in the source can be
// matched with its unit's line in the record.
struct SerialTaker {
    std::string runId;
    std::string station;
    std::string port;
    std::string takenAt;  // ISO 8601 with the UTC offset
};

class ISerialSource {
public:
    virtual ~ISerialSource() = default;
    // The next number, taken for `taker` and stored (flushed to where it is
    // kept) before it returns. False when none can be given (the numbers have
    // run out, the source cannot be written), with `reason` in the user's
    // words; the unit then does not start.
    virtual bool Take(const SerialTaker& taker, std::string& serial, std::string& reason) = 0;
    // Whether the last failed take may go well when tried again (a database
    // away for a moment): then only that unit did not start, and the next
    // unit tries again. False (the default) when the numbers have run out or
    // the local journal cannot be written: no further unit starts.
    virtual bool FailurePasses() const { return false; }
};
