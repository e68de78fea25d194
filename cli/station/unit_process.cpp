// The unit's output cut into lines, the same on every platform; the
// platform gives only the read (ReadMoreOutput).
#include "cli/station/unit_process.h"

bool CUnitProcess::ReadLine(std::string& line) {
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            line = m_pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_pending.erase(0, newline + 1);
            return true;
        }
        if (m_outputEnded) {
            if (m_pending.empty()) return false;
            line.swap(m_pending);  // a last line without its break
            m_pending.clear();
            return true;
        }
        m_outputEnded = !ReadMoreOutput(m_pending);
    }
}
