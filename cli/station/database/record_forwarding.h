// Store and forward: every record line goes into the local record first,
// then into the database; a journal beside the record (FILE.sent) names, by
// run id, each line the database has taken. What it does not name is sent
// again, before the next unit's line and at the station's end, or later by
// `kelcli --forward`; a row that is there already counts as sent, so no
// line is lost and none is stored twice.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/station/database/database_link.h"
#include "cli/station/record_storage.h"

typedef std::map<std::string, std::string> RecordFields;  // record column to its text

// The journal's file for a record.
std::string SentJournalPath(const std::string& recordPath);

class CSentJournal {
public:
    // Opens (or creates) the journal; false when it cannot be written.
    bool Open(const std::string& path);
    // The run ids it names.
    bool Load(std::set<std::string>& sent);
    // Adds one; false when the mark did not go in (the line is then sent
    // again later, and found there).
    bool Mark(const std::string& runId);

private:
    CRecordStorage m_storage;
};

// The lines of the record at `recordPath` whose run ids `sent` does not
// name, in the record's order, each as its fields. False with `problem`
// when the record cannot be read or is not kelcli's.
bool UnsentRecordLines(const std::string& recordPath, const std::set<std::string>& sent,
                       std::vector<RecordFields>& unsent, std::string& problem);

// The station's sender: a thread of its own that sends each line handed to
// it, so a database that is away never holds a unit. Lines it could not
// send wait, in order, and are tried again when the next comes, every few
// seconds, and once more at Finish().
class CRecordForwarder {
public:
    CRecordForwarder(std::unique_ptr<CDatabaseLink> link, std::unique_ptr<CSentJournal> journal,
                     std::vector<RecordFields> waiting);
    ~CRecordForwarder();
    CRecordForwarder(const CRecordForwarder&) = delete;
    CRecordForwarder& operator=(const CRecordForwarder&) = delete;

    void Add(RecordFields fields);
    // Lines not yet taken by the database.
    int Waiting();
    // The reason the last attempt failed, once; empty when none is new.
    std::string TakeNewProblem();
    // One last attempt at whatever waits, then the thread ends.
    void Finish();

private:
    void Run();
    bool SendFirst();

    std::unique_ptr<CDatabaseLink> m_link;
    std::unique_ptr<CSentJournal> m_journal;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<RecordFields> m_waiting;
    bool m_bNewLine = false;
    bool m_bFinishing = false;
    std::string m_problem;
    bool m_bProblemNew = false;
    std::thread m_thread;
};

// `kelcli --forward --record FILE --database CONNECTION`: sends what the
// record holds unsent. Exit status 0 when nothing is left, 1 when some line
// is still unsent, 2 when nothing could be tried.
int ForwardRecord(const std::string& recordPath, const std::string& connectionArgument, const std::string& table,
                  bool create);
