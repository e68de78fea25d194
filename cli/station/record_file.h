// The production record's file, shared by any number of stations (on a
// shared folder too): each line goes in whole, by one write at the file's
// end while the whole file is locked, so no line is ever torn or lost.
#pragma once

#include <memory>
#include <string>

class CRecordFile {
public:
    CRecordFile();
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Opens `path` (ANSI), creating it when missing, and writes `header`
    // when the file is empty. False when it cannot be opened or written.
    bool Open(const std::string& path, const std::string& header);
    // Appends `line` whole; false when that failed.
    bool Append(const std::string& line);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
