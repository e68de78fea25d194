// What the operator's keys ask of a fixture of fixed adapters: Enter starts
// every slot that is not running, a digit 1-9 the slot at that place in the
// port list. Keys from a console count one by one; the same keys as lines
// (a test executive's pipe): an empty line is Enter, a line of one digit
// that slot.
#pragma once

#include <string>
#include <vector>

// A slot's number (1..9), or kAllSlots for Enter.
constexpr int kAllSlots = 0;

class CTriggerKeys {
public:
    explicit CTriggerKeys(bool fromConsole) : m_bFromConsole(fromConsole) {}
    // The starts that `bytes` (as they came) ask for, in order; anything else is ignored.
    std::vector<int> Feed(const std::string& bytes);

private:
    std::vector<int> FeedLine(std::string line);

    const bool m_bFromConsole;
    std::string m_pending;  // a line not yet ended
};
