#include "cli/station/record_file.h"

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
    m_path = path;
    const RecordOpening opening = OpenAt(path);
    m_lastError = m_storage->LastError();
    m_bLastErrorFull = m_storage->LastErrorMeansFull();
    // A record that could not even take its header leaves no empty file
    // behind (the next try would find it and take it for a record).
    if (opening == RecordOpening::kCannotOpen && m_storage->Created()) m_storage->RemoveFrom(path);
    return opening;
}

RecordOpening CRecordFile::OpenAt(const std::string& path) {
    m_storage.reset(new CRecordStorage);
    if (!m_storage->Open(path)) return RecordOpening::kCannotOpen;
    // Under the lock: of two stations that find the file new at once, only
    // the first writes the header.
    CRecordLock lock(*m_storage);
    long long size = 0;
    if (!lock.Locked() || !m_storage->Size(size)) return RecordOpening::kCannotOpen;
    if (size == 0) {
        m_columns = RecordColumns();
        return AppendWhole(NewRecordStart(), 0) ? RecordOpening::kOpened : RecordOpening::kCannotOpen;
    }
    std::string start;
    if (!m_storage->ReadAt(0, kHeaderReadLimit, start)) return RecordOpening::kCannotOpen;
    return ColumnsOfRecordHeader(start, m_columns) ? RecordOpening::kOpened : RecordOpening::kNotARecord;
}

RecordAppending CRecordFile::Append(const RecordEntry& entry) {
    if (m_storage && AppendLine(entry)) return RecordAppending::kAppended;
    // The name no longer leads to the file held (or it could not be told):
    // the record is begun again there, and the line goes into it.
    const bool elsewhere = m_storage && !m_storage->IsStillAt(m_path);
    if (m_storage) {
        m_lastError = m_storage->LastError();
        m_bLastErrorFull = m_storage->LastErrorMeansFull();
    }
    if (!elsewhere) return RecordAppending::kFailed;
    if (Open(m_path) != RecordOpening::kOpened) return RecordAppending::kFailed;
    if (!AppendLine(entry)) {
        m_lastError = m_storage->LastError();
        m_bLastErrorFull = m_storage->LastErrorMeansFull();
        return RecordAppending::kFailed;
    }
    return RecordAppending::kBegunAgain;
}

bool CRecordFile::AppendLine(const RecordEntry& entry) {
    CRecordLock lock(*m_storage);
    long long size = 0;
    std::string last;
    if (!lock.Locked()) return false;
    // Checked under the lock: a file put in the record's place by another
    // station is seen before this line goes into the old one.
    if (!m_storage->IsStillAt(m_path)) return false;
    if (!m_storage->Size(size)) return false;
    if (size > 0 && !m_storage->ReadAt(size - 1, 1, last)) return false;
    // A line torn by a writer that failed before this one: ended here, so
    // this line stands on its own.
    const std::string text = (size > 0 && last != "\n" ? "\r\n" : "") + FormatRecordLine(entry, m_columns);
    return AppendWhole(text, size);
}

bool CRecordFile::AppendWhole(const std::string& text, long long endBefore) {
    size_t written = 0;
    if (m_storage->AppendAtEnd(text, written)) return true;
    // Result ignored: a file that cannot even be cut back is reported as not
    // written all the same, and the next line starts on a line of its own.
    if (written > 0) m_storage->TruncateTo(endBefore);
    return false;
}

unsigned long CRecordFile::LastError() const { return m_lastError; }

bool CRecordFile::LastErrorMeansFull() const { return m_bLastErrorFull; }
