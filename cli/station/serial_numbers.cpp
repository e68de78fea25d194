#include "cli/station/serial_numbers.h"

#include <set>

#include "cli/sha256.h"

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::string Trimmed(const std::string& line) {
    const char* const space = " \t\r\n";
    const size_t begin = line.find_first_not_of(space);
    if (begin == std::string::npos) return std::string();
    return line.substr(begin, line.find_last_not_of(space) - begin + 1);
}

// `digits` + `count`, in the same width; false when it would need more digits.
bool CountUp(const std::string& digits, unsigned long long count, std::string& sum) {
    sum = digits;
    unsigned long long carry = count;
    for (size_t i = sum.size(); i-- > 0 && carry > 0;) {
        const unsigned long long digit = static_cast<unsigned long long>(sum[i] - '0') + carry % 10;
        carry = carry / 10 + digit / 10;
        sum[i] = static_cast<char>('0' + digit % 10);
    }
    return carry == 0;
}

}  // namespace

bool CSerialSequence::CountFrom(const std::string& first, std::string& problem) {
    size_t digits = first.size();
    while (digits > 0 && IsDigit(first[digits - 1])) --digits;
    if (digits == first.size()) {
        problem = "--serial " + first + ": 끝에 셀 수 있는 숫자가 없습니다 (예: L3-000001)";
        return false;
    }
    m_bList = false;
    m_prefix = first.substr(0, digits);
    m_digits = first.substr(digits);
    return true;
}

bool CSerialSequence::TakeList(const std::string& text, std::string& problem) {
    std::vector<std::string> list;
    std::set<std::string> seen;
    size_t begin = 0;
    int lineNumber = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string serial = Trimmed(text.substr(begin, end - begin));
        begin = end + 1;
        ++lineNumber;
        if (serial.empty() || serial[0] == '#') continue;
        if (!seen.insert(serial).second) {
            problem = "일련번호 목록의 " + std::to_string(lineNumber) + "번째 줄: " + serial + "가 두 번 있습니다";
            return false;
        }
        list.push_back(serial);
    }
    if (list.empty()) {
        problem = "일련번호 목록에 번호가 없습니다";
        return false;
    }
    m_bList = true;
    m_list.swap(list);
    return true;
}

bool CSerialSequence::At(unsigned long long index, std::string& serial) const {
    if (m_bList) {
        if (index >= m_list.size()) return false;
        serial = m_list[static_cast<size_t>(index)];
        return true;
    }
    std::string digits;
    if (!CountUp(m_digits, index, digits)) return false;
    serial = m_prefix + digits;
    return true;
}

std::string CSerialSequence::Identity() const {
    if (!m_bList) return "counter " + m_prefix + m_digits;
    std::string all;
    for (const std::string& serial : m_list) all += serial + "\n";
    return "list " + std::to_string(m_list.size()) + " " + Sha256Hex(all.data(), all.size());
}

size_t CSerialSequence::LongestOf(unsigned long long count) const {
    if (!m_bList) return m_prefix.size() + m_digits.size();
    size_t longest = 0;
    for (size_t i = 0; i < m_list.size() && i < count; ++i)
        if (m_list[i].size() > longest) longest = m_list[i].size();
    return longest;
}
