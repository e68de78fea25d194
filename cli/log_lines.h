// Where kelcli's record of a run writes its lines: the run log
// (cli/run_log.h), or a test's own, so that the record itself, and the words
// of its lines, are one source.
#pragma once

class ILogLines {
public:
    virtual ~ILogLines() = default;
    // One time-stamped line (printf-style); nothing when no log is open.
    virtual void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Waits until the lines told so far are in the file, at most `limitMs`
    // (the lines are written on a thread of the log's own); false when they
    // are not by then.
    virtual bool WaitWritten(unsigned limitMs) = 0;
};
