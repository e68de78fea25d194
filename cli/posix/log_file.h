// The file of kelcli's run log: opened for appending, shared with other
// programs that append to it (several stations may keep one log), each line
// one write so that lines of different writers never interleave: a
// descriptor opened with O_APPEND.
#pragma once

#include <memory>

class CLogFile {
public:
    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens `path` for appending, creating it when missing. False when it
    // cannot be opened for writing.
    bool Open(const char* path);
    bool IsOpen() const;
    // Appends `text` (`length` bytes, no line end) and the platform's line
    // end in one write; false when it could not be written whole.
    bool AppendLine(const char* text, int length);
    void Close();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;  // the platform's open file; null when closed
};
