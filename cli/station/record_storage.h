// The record's file as the system gives it, for cli/station/record_file.cpp:
// open for reading and appending (created when missing, shared with other
// stations), a lock on the whole file that other stations wait for, and the
// few operations the record needs under that lock. Each platform has its own
// (LockFileEx on Windows, an fcntl lock on POSIX, which also holds on NFS).
#pragma once

#include <memory>
#include <string>

class CRecordStorage {
public:
    CRecordStorage();
    ~CRecordStorage();
    CRecordStorage(const CRecordStorage&) = delete;
    CRecordStorage& operator=(const CRecordStorage&) = delete;

    // `path` in the program's text; false when it cannot be opened for
    // reading and writing. A link (on Windows any reparse point) is never
    // followed: it is not opened.
    bool Open(const std::string& path);
    // Open made the file (it was missing).
    bool Created() const;
    // The system's error code of the last step that failed, and whether it
    // says the disk (or the user's quota, or the file size limit) is full.
    unsigned long LastError() const;
    bool LastErrorMeansFull() const;
    // Whether `path` still names the file held open here (by its identity:
    // device and inode, or volume and file index); false once it was
    // removed, or another file took its name.
    bool IsStillAt(const std::string& path);
    // Closes the file and removes `path`, when it still names it: for a
    // record that Open created and could not even begin.
    void RemoveFrom(const std::string& path);
    // Waits for the whole file's lock; false when it could not be taken.
    bool Lock();
    void Unlock();
    // Under the lock:
    bool Size(long long& size);
    // Up to `length` bytes from `offset` (fewer at the file's end).
    bool ReadAt(long long offset, size_t length, std::string& bytes);
    // Writes `bytes` at the file's end; `written` says how many went in,
    // also when that is fewer (a full disk). False on any failure.
    bool AppendAtEnd(const std::string& bytes, size_t& written);
    // Cuts the file back to `size` bytes.
    bool TruncateTo(long long size);
    // Makes what was written reach the disk (a station killed, or a power
    // cut, after this keeps it).
    bool Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
