#include "cli/station/trigger_keys.h"

namespace {

bool IsSlotDigit(char ch) { return ch >= '1' && ch <= '9'; }

}  // namespace

std::vector<int> CTriggerKeys::Feed(const std::string& bytes) {
    std::vector<int> starts;
    for (char ch : bytes) {
        if (m_bFromConsole) {
            if (ch == '\r' || ch == '\n') starts.push_back(kAllSlots);
            else if (IsSlotDigit(ch)) starts.push_back(ch - '0');
            continue;
        }
        if (ch != '\n') {
            m_pending += ch;
            continue;
        }
        for (int start : FeedLine(m_pending)) starts.push_back(start);
        m_pending.clear();
    }
    return starts;
}

std::vector<int> CTriggerKeys::FeedLine(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.erase(0, 1);
    if (line.empty()) return {kAllSlots};
    if (line.size() == 1 && IsSlotDigit(line[0])) return {line[0] - '0'};
    return {};
}
