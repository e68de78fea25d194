#include "cli/station/record_file.h"

#include "cli/station/record_csv.h"

namespace {

// Enough for any header kelcli ever wrote, with its byte-order mark.
const size_t kHeaderReadLimit = 4096;

// Holds the storage's lock from its construction to its end.
class CRecordLock {
public:
    explicit CRecordLock(CRecordStorage& storage) : m_storage(storage), m_bLocked(storage.Lock()) {}
    ~CRecordLock() {
        if (m_bLocked) m_storage.Unlock();
    }
    CRecordLock(const CRecordLock&) = delete;
    CRecordLock& operator=(const CRecordLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    CRecordStorage& m_storage;
    const bool m_bLocked;
};

}  // namespace

RecordOpening CRecordFile::Open(const std::string& path) {
    if (!m_storage.Open(path)) return RecordOpening::kCannotOpen;
    // Under the lock: of two stations that find the file new at once, only
    // the first writes the header.
    CRecordLock lock(m_storage);
    long long size = 0;
    if (!lock.Locked() || !m_storage.Size(size)) return RecordOpening::kCannotOpen;
    if (size == 0) {
        m_columns = RecordColumns();
        return AppendWhole(NewRecordStart(), 0) ? RecordOpening::kOpened : RecordOpening::kCannotOpen;
    }
    std::string start;
    if (!m_storage.ReadAt(0, kHeaderReadLimit, start)) return RecordOpening::kCannotOpen;
    return ColumnsOfRecordHeader(start, m_columns) ? RecordOpening::kOpened : RecordOpening::kNotARecord;
}

bool CRecordFile::Append(const std::string& line) {
    CRecordLock lock(m_storage);
    long long size = 0;
    std::string last;
    if (!lock.Locked() || !m_storage.Size(size)) return false;
    if (size > 0 && !m_storage.ReadAt(size - 1, 1, last)) return false;
    // A line torn by a writer that failed before this one: ended here, so
    // this line stands on its own.
    const std::string text = (size > 0 && last != "\n" ? "\r\n" : "") + line;
    return AppendWhole(text, size);
}

bool CRecordFile::AppendWhole(const std::string& text, long long endBefore) {
    size_t written = 0;
    if (m_storage.AppendAtEnd(text, written)) return true;
    // Result ignored: a file that cannot even be cut back is reported as not
    // written all the same, and the next line starts on a line of its own.
    if (written > 0) m_storage.TruncateTo(endBefore);
    return false;
}
