// The production record's file, shared by any number of stations (on a
// shared folder too): each line goes in whole, by one write at the file's end
// while the whole file is locked. A write that did not go out whole (a full
// disk, a quota, a share gone) is cut back to where the file ended before it,
// and a file whose last line was torn by someone else gets its line break
// first, so a line is never glued to another. A file that is not empty and
// does not begin with kelcli's header is not a record and is left alone.
#pragma once

#include <string>
#include <vector>

#include "cli/station/record_storage.h"

enum class RecordOpening { kOpened, kCannotOpen, kNotARecord };

class CRecordFile {
public:
    // Opens `path` (the program's text), creating it when missing, and writes
    // the header (after a UTF-8 byte-order mark) when the file is empty; an
    // existing record keeps its columns (Columns()).
    RecordOpening Open(const std::string& path);
    // The columns of this file's header, in its order.
    const std::vector<std::string>& Columns() const { return m_columns; }
    // Appends `line` (ending in CRLF) whole; false when it did not go in (the
    // file is then as it was before).
    bool Append(const std::string& line);

private:
    bool AppendWhole(const std::string& text, long long endBefore);

    CRecordStorage m_storage;
    std::vector<std::string> m_columns;
};
