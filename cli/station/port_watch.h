// Automatic mode's view of the serial ports: which port is a new unit now.
// A port is flashed when it appears, and not again until it has gone and
// come back: a unit stays plugged in after it is done. With no list, ports
// already there when the station starts are not units (they were there
// before the operator began); with a list, only its ports are, and one that
// is there at the start is flashed at once.
#pragma once

#include <set>
#include <string>
#include <vector>

class CPortWatch {
public:
    // `wanted`: the listed ports, or empty for every port. `present`: the
    // ports there at the start.
    CPortWatch(const std::vector<std::string>& wanted, const std::vector<std::string>& present);

    // The ports there now (from the system's list); returns those to flash
    // now, in the order given. Each is taken as started.
    std::vector<std::string> Update(const std::vector<std::string>& present);
    // The unit on `port` never got the port (it would not open): it is tried
    // again at the next update while it is there.
    void RetryLater(const std::string& port);

private:
    bool Wanted(const std::string& key) const;

    std::set<std::string> m_wanted;  // upper case; empty: every port
    std::set<std::string> m_waitingToGo;  // flashed (or there at the start): not again until gone
};

// Names as the system compares them: without case.
std::string PortKey(const std::string& name);
