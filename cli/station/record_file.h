// The production record's file, shared by any number of stations (on a
// shared folder too): each line goes in whole, by one write at the file's end
// while the whole file is locked. A write that did not go out whole (a full
// disk, a quota, a share gone) is cut back to where the file ended before it,
// and a file whose last line was torn by someone else gets its line break
// first, so a line is never glued to another. A file that is not empty and
// does not begin with kelcli's header is not a record and is left alone.
// Before each line the record's name is checked to still lead to the file
// held open: a record removed or replaced during a shift is begun again under
// its name (a new file with its header), never written on unseen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/station/record_csv.h"
#include "cli/station/record_storage.h"

enum class RecordOpening { kOpened, kCannotOpen, kNotARecord };
enum class RecordAppending { kAppended, kBegunAgain, kFailed };

class CRecordFile {
public:
    // Opens `path` (the program's text), creating it when missing, and writes
    // the header (after a UTF-8 byte-order mark) when the file is empty; an
    // existing record keeps its columns (Columns()). A file this call made
    // and could not begin is removed again.
    RecordOpening Open(const std::string& path);
    // The columns of this file's header, in its order.
    const std::vector<std::string>& Columns() const { return m_columns; }
    // Appends the unit's line (in the file's columns) whole. kBegunAgain: the
    // name led to another file or to none, and the line went into the record
    // begun again there. kFailed: it did not go in (the file is then as it
    // was before).
    RecordAppending Append(const RecordEntry& entry);
    // The system's error code of the last failure, and whether it means a
    // full disk (or quota, or file size limit).
    unsigned long LastError() const;
    bool LastErrorMeansFull() const;

private:
    RecordOpening OpenAt(const std::string& path);
    bool AppendLine(const RecordEntry& entry);
    bool AppendWhole(const std::string& text, long long endBefore);

    std::string m_path;
    std::unique_ptr<CRecordStorage> m_storage;
    std::vector<std::string> m_columns;
    unsigned long m_lastError = 0;
    bool m_bLastErrorFull = false;
};
