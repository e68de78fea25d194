#include "cli/station/port_watch.h"

#include "cli/station/port_identity.h"

CPortWatch::CPortWatch(const std::vector<std::string>& wanted, const std::vector<std::string>& present) {
    for (const std::string& name : wanted) m_wanted.insert(PortNameKey(name));
    if (m_wanted.empty())
        for (const std::string& name : present) m_waitingToGo.insert(PortNameKey(name));
}

bool CPortWatch::Wanted(const std::string& key) const { return m_wanted.empty() || m_wanted.count(key) != 0; }

std::vector<std::string> CPortWatch::Update(const std::vector<std::string>& present) {
    std::set<std::string> here;
    // The devices flashed already (or there at the start) and still here,
    // under whichever of their names: a second name of one (a by-id link
    // that appears a poll after its ttyUSB0) is the same unit, not a new one.
    std::set<std::string> devicesHere;
    for (const std::string& name : present)
        if (m_waitingToGo.count(PortNameKey(name)) != 0) devicesHere.insert(PortIdentity(name));
    std::vector<std::string> toFlash;
    for (const std::string& name : present) {
        const std::string key = PortNameKey(name);
        if (!here.insert(key).second) continue;  // a name listed twice is one port
        if (!Wanted(key) || m_waitingToGo.count(key) != 0) continue;
        m_waitingToGo.insert(key);
        // One device under two names (a by-id link beside its ttyUSB0) is
        // one unit: the second name waits with the first, also when the
        // first was flashed at an earlier look.
        if (!devicesHere.insert(PortIdentity(name)).second) continue;
        toFlash.push_back(name);
    }
    // A port that has gone may be flashed when it comes back.
    for (auto it = m_waitingToGo.begin(); it != m_waitingToGo.end();) {
        if (here.count(*it) == 0) it = m_waitingToGo.erase(it);
        else ++it;
    }
    return toFlash;
}
