// Automatic mode's view of the serial ports: which port is a new unit now.
// A port is flashed when it appears, and not again until it has gone and
// come back: a unit stays plugged in after it is done, and a port that would
// not open (held by another program) is one failed try, not a loop of them.
// With no list, ports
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

private:
    bool Wanted(const std::string& key) const;

    std::set<std::string> m_wanted;  // PortNameKey; empty: every port
    std::set<std::string> m_waitingToGo;  // flashed (or there at the start): not again until gone
};
