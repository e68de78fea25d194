// The kelcli process that flashes one unit. The station reads its output
// line by line, asks it to stop through its standard input, and collects its
// exit status. Each unit has a process of its own, so a port that hangs
// holds no other unit; processes still running when the station ends are
// ended with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CUnitProcess {
public:
    CUnitProcess();
    // Ends the process if it is still running (the station is going).
    ~CUnitProcess();
    CUnitProcess(const CUnitProcess&) = delete;
    CUnitProcess& operator=(const CUnitProcess&) = delete;

    // Starts `program` with `arguments` (the program's text) and no console
    // of its own, its output and errors into one pipe, its input from
    // another. False when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    // The next line of its output, without the line break; false at its end.
    // One thread reads.
    bool ReadLine(std::string& line);
    // Asks it to stop by sending `request` (cli/interrupt_channel.h) to its
    // input, and closing that; more calls do nothing. Any thread.
    void Interrupt(char request);
    // Waits for it to end; its exit status.
    int WaitForExit();

private:
    // Waits for more of its output and appends it to `into`; false once the
    // output has ended (its last bytes appended). The platform's read.
    bool ReadMoreOutput(std::string& into);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_pending;  // output read past the last line given out
    bool m_outputEnded = false;
};

// This program's own path (the program's text), to start its unit processes from.
std::string OwnProgramPath();

// Ends every unit process still running, at once, for a station that ends
// at once (its operator's second Ctrl+C); any thread.
void EndUnitProcessesNow();
