// Where kelcli's record of a run writes its lines: the platform's run log
// (cli/run_log.h on Windows, cli/posix/run_log_posix.h on Linux), so that the
// record itself, and the words of its lines, are one source.
#pragma once

class ILogLines {
public:
    virtual ~ILogLines() = default;
    // One time-stamped line (printf-style); nothing when no log is open.
    virtual void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};
