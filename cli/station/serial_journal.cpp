#include "cli/station/serial_journal.h"

#include "cli/station/record_csv.h"

namespace {

const char kJournalMark[] = "# kelcli serial journal";
const char kSourceMark[] = "source ";
// Enough for the header; the lines after it are read as they grow.
const size_t kReadChunk = 64 * 1024;

const char kTextJournalRunOut[] = "일련번호가 다 떨어졌습니다 (목록의 끝, 또는 자릿수를 넘는 번호)";
const char kTextJournalNotWritten[] = "일련번호 기록부에 쓰지 못했습니다";
const char kTextJournalNotRead[] = "일련번호 기록부를 읽지 못했습니다";

// Holds the storage's lock from its construction to its end.
class CJournalLock {
public:
    explicit CJournalLock(CRecordStorage& storage) : m_storage(storage), m_bLocked(storage.Lock()) {}
    ~CJournalLock() {
        if (m_bLocked) m_storage.Unlock();
    }
    CJournalLock(const CJournalLock&) = delete;
    CJournalLock& operator=(const CJournalLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    CRecordStorage& m_storage;
    const bool m_bLocked;
};

// A field of a journal line: its tabs and line breaks become spaces.
std::string Field(const std::string& text) {
    std::string field = RecordText(text);
    for (char& ch : field)
        if (ch == '\t') ch = ' ';
    return field;
}

std::string FirstLines(const std::string& text, int count, size_t& end) {
    end = 0;
    for (int i = 0; i < count; ++i) {
        const size_t newline = text.find('\n', end);
        if (newline == std::string::npos) return std::string();
        end = newline + 1;
    }
    return text.substr(0, end);
}

}  // namespace

std::string JournalBesideRecord(const std::string& record) { return record + ".serials"; }

JournalOpening CSerialJournal::Open(const std::string& path, const CSerialSequence& sequence, std::string& problem) {
    m_sequence = sequence;
    if (!m_storage.Open(path)) return JournalOpening::kCannotOpen;
    CJournalLock lock(m_storage);
    long long size = 0;
    if (!lock.Locked() || !m_storage.Size(size)) return JournalOpening::kCannotOpen;
    const std::string header = std::string(kJournalMark) + "\n" + kSourceMark + sequence.Identity() + "\n";
    if (size == 0) {
        size_t written = 0;
        if (!m_storage.AppendAtEnd(header, written) || !m_storage.Flush()) return JournalOpening::kCannotOpen;
        m_parsedTo = static_cast<long long>(header.size());
        return JournalOpening::kOpened;
    }
    std::string start;
    if (!m_storage.ReadAt(0, kReadChunk, start)) return JournalOpening::kCannotOpen;
    size_t headerEnd = 0;
    const std::string found = FirstLines(start, 2, headerEnd);
    if (found.compare(0, sizeof kJournalMark - 1, kJournalMark) != 0) return JournalOpening::kNotAJournal;
    if (found != header) {
        const size_t source = found.find(kSourceMark);
        problem = "기록부 " + (source == std::string::npos ? std::string("?") : Field(found.substr(source + sizeof kSourceMark - 1))) +
                  ", 지금 옵션 " + sequence.Identity();
        return JournalOpening::kOtherSequence;
    }
    m_parsedTo = static_cast<long long>(headerEnd);
    return CatchUp(size) ? JournalOpening::kOpened : JournalOpening::kCannotOpen;
}

bool CSerialJournal::CatchUp(long long size) {
    while (m_parsedTo < size) {
        std::string bytes;
        if (!m_storage.ReadAt(m_parsedTo, kReadChunk, bytes) || bytes.empty()) return false;
        for (char ch : bytes) {
            // A line is taken from its first byte on: a torn one counts too.
            if (!m_bTornEnd) ++m_taken;
            m_bTornEnd = ch != '\n';
        }
        m_parsedTo += static_cast<long long>(bytes.size());
    }
    return true;
}

bool CSerialJournal::Take(const SerialTaker& taker, std::string& serial, std::string& reason) {
    CJournalLock lock(m_storage);
    long long size = 0;
    if (!lock.Locked() || !m_storage.Size(size) || !CatchUp(size)) {
        reason = kTextJournalNotRead;
        return false;
    }
    if (!m_sequence.At(m_taken, serial)) {
        reason = kTextJournalRunOut;
        return false;
    }
    const std::string line = std::string(m_bTornEnd ? "\n" : "") + serial + "\t" + Field(taker.runId) + "\t" +
                             Field(taker.station) + "\t" + Field(taker.port) + "\t" + taker.takenAt + "\n";
    size_t written = 0;
    const bool whole = m_storage.AppendAtEnd(line, written);
    // Whatever went in is counted on the next look: a part of the line
    // already uses the number up.
    if (!whole || !m_storage.Flush()) {
        reason = kTextJournalNotWritten;
        return false;
    }
    m_parsedTo += static_cast<long long>(line.size());
    m_bTornEnd = false;
    ++m_taken;
    return true;
}
