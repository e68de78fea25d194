// The kelcli process that flashes one unit. The station reads its output
// line by line, asks it to stop through its standard input, and collects its
// exit status. Each unit has a process of its own, so a port that hangs
// holds no other unit; processes still running when the station ends are
// ended with it.
#pragma once

#include <memory>
#include <string>

class CUnitProcess {
public:
    CUnitProcess();
    // Ends the process if it is still running (the station is going).
    ~CUnitProcess();
    CUnitProcess(const CUnitProcess&) = delete;
    CUnitProcess& operator=(const CUnitProcess&) = delete;

    // Starts `commandLine` (ANSI) with no console, its output and errors into
    // one pipe, its input from another. False when it could not be started.
    bool Start(const std::string& commandLine);
    // The next line of its output, without the line break; false at its end.
    // One thread reads.
    bool ReadLine(std::string& line);
    // Asks it to stop (as one Ctrl+C would); more calls do nothing. Any thread.
    void Interrupt();
    // Waits for it to end; its exit status.
    int WaitForExit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// This program's own path (ANSI), to start its unit processes from.
std::string OwnProgramPath();
